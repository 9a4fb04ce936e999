#!/bin/sh
# Installs the page's npm packages into the folder given (in the build tree, never committed):
# the current xterm.js and the browser driver. Debian's chromium is the browser, so the
# driver's own browser download is never asked for.
set -e
dir=$1
xterm_version=6.0.0
playwright_version=1.66.1
if [ -f "$dir/node_modules/@xterm/xterm/package.json" ] &&
   grep -q "\"version\": \"$xterm_version\"" "$dir/node_modules/@xterm/xterm/package.json" &&
   [ -f "$dir/node_modules/playwright-core/package.json" ] &&
   grep -q "\"version\": \"$playwright_version\"" "$dir/node_modules/playwright-core/package.json"; then
    exit 0
fi
mkdir -p "$dir"
cd "$dir"
[ -f package.json ] || echo '{"private": true}' > package.json
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-save --no-package-lock --no-audit --no-fund \
    "@xterm/xterm@$xterm_version" "playwright-core@$playwright_version"
