// A web terminal as a person meets one: xterm.js on a page in headless Chromium, with a program
// in a pseudo-terminal on the other side. The page gets the program's output as the socket of a
// web terminal would hand it over, and keys reach the program only as typed on the page.
//
//   node host.mjs --xterm current|3.8.1 --npm DIR --work DIR -- COMMAND...
//
// The current xterm.js comes from DIR/node_modules (install-npm.sh), 3.8.1 from Debian's
// node-xterm, wherever the package put it.
//
// COMMAND runs under `script` in a pseudo-terminal of 80 by 25 with TERM=xterm-256color, as web
// terminals set it. Commands come on standard input, one a line, each answered by one line:
//   type TEXT        types TEXT (JSON string; "\r" is the Enter key)    -> ok
//   shot PATH        a screenshot of the page, as a binary PPM          -> ok
//   rows PATH        the terminal's own rows as text, one a line, then
//                    "cursor ROW COLUMN VISIBLE"                        -> ok
//   scrollback PATH  the lines pushed out above the screen, one a line  -> ok
//   quit                                                                -> (the host ends)
// "ended STATUS" comes by itself when COMMAND ends. The host also ends when its standard input
// closes, and after ten minutes whatever happens, so that no browser outlives a test.
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';

const args = process.argv.slice(2);
const option = (name) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
};
const version = option('--xterm');
const npmDir = option('--npm');
const workDir = option('--work');
const command = args.slice(args.indexOf('--') + 1);

const lifetime = setTimeout(() => finish(3), 10 * 60 * 1000);
lifetime.unref();

// xterm.js 3.8.1 as Debian ships it: CommonJS modules, no bundle. A small loader on the page
// gives each module its `require`.
function debianBundle(root) {
    const modules = {};
    const walk = (dir) => {
        for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
            const full = path.join(dir, entry.name);
            if (entry.isDirectory()) walk(full);
            else if (entry.name.endsWith('.js') && !entry.name.endsWith('.test.js'))
                modules[path.relative(root, full).slice(0, -3)] = fs.readFileSync(full, 'utf8');
        }
    };
    walk(path.join(root, 'lib'));
    let out = 'window.__modules = {};\n';
    for (const [name, source] of Object.entries(modules))
        out += `window.__modules[${JSON.stringify(name)}] = function (module, exports, require) {\n${source}\n};\n`;
    out += `(function () {
  const cache = {};
  function resolve(from, name) {
    const parts = from.split('/').slice(0, -1);
    for (const p of name.split('/')) {
      if (p === '..') parts.pop(); else if (p !== '.') parts.push(p);
    }
    return parts.join('/');
  }
  function load(name) {
    if (cache[name]) return cache[name].exports;
    const module = { exports: {} };
    cache[name] = module;
    window.__modules[name](module, module.exports, (n) => load(resolve(name, n)));
    return module.exports;
  }
  window.Terminal = load('lib/public/Terminal').Terminal;
})();\n`;
    return { script: out, css: fs.readFileSync(path.join(root, 'lib', 'xterm.css'), 'utf8') };
}

function currentBundle() {
    const root = path.join(npmDir, 'node_modules', '@xterm', 'xterm');
    return {
        script: fs.readFileSync(path.join(root, 'lib', 'xterm.js'), 'utf8'),
        css: fs.readFileSync(path.join(root, 'css', 'xterm.css'), 'utf8'),
    };
}

// A PNG of 8-bit RGB or RGBA, as Chromium writes its screenshots, to a binary PPM.
function pngToPpm(png) {
    let at = 8, width = 0, height = 0, type = 0;
    const data = [];
    while (at < png.length) {
        const length = png.readUInt32BE(at);
        const kind = png.toString('latin1', at + 4, at + 8);
        const body = png.subarray(at + 8, at + 8 + length);
        if (kind === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || body[12] !== 0) throw new Error('PNG not 8-bit non-interlaced');
            type = body[9];
        } else if (kind === 'IDAT') data.push(body);
        at += 12 + length;
    }
    const channels = type === 6 ? 4 : type === 2 ? 3 : 0;
    if (!channels) throw new Error(`PNG color type ${type}`);
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const pixels = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? pixels[y * stride + x - channels] : 0;
            const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
            const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
            let v = line[x];
            if (filter === 1) v += a;
            else if (filter === 2) v += b;
            else if (filter === 3) v += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            pixels[y * stride + x] = v & 0xff;
        }
    }
    const rgb = Buffer.alloc(width * height * 3);
    for (let i = 0; i < width * height; ++i) pixels.copy(rgb, i * 3, i * channels, i * channels + 3);
    return Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), rgb]);
}

let browser = null, child = null, ended = false;
async function finish(code) {
    if (child && !ended) child.kill('SIGKILL');
    if (browser) await browser.close().catch(() => {});
    process.exit(code);
}

const require = createRequire(path.join(npmDir, 'package.json'));
const { chromium } = require('playwright-core');
const executable = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const profile = fs.mkdtempSync(path.join(workDir, 'chromium-profile-'));
browser = await chromium.launchPersistentContext(profile, {
    executablePath: executable,
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
});
const page = browser.pages()[0] || await browser.newPage();
const debianXterm = () => path.dirname(execFileSync('dpkg', ['-L', 'node-xterm'], { encoding: 'utf8' })
    .split('\n').find((f) => f.endsWith('/xterm/package.json')));
const bundle = version === '3.8.1' ? debianBundle(debianXterm()) : currentBundle();
await page.setContent('<!doctype html><html><head><style>body { margin: 8px; background: #202020; }</style></head>' +
                      '<body><div id="terminal"></div></body></html>');
await page.addStyleTag({ content: bundle.css });
await page.addScriptTag({ content: bundle.script });
await page.evaluate((version) => {
    const term = new window.Terminal({ cols: 80, rows: 25, fontFamily: 'DejaVu Sans Mono', fontSize: 24,
                                       scrollback: 1000 });
    term.open(document.getElementById('terminal'));
    window.__typed = [];
    const typed = (d) => window.__typed.push(d);
    if (term.onData) term.onData(typed); else term.on('data', typed);
    term.focus();
    window.term = term;
    // What the terminal holds, read the way each version lets it be read.
    window.__rows = () => {
        const out = [];
        if (term.buffer && term.buffer.active) {
            const b = term.buffer.active;
            for (let y = 0; y < term.rows; ++y) out.push(b.getLine(b.viewportY + y).translateToString(false));
            const hidden = term._core.coreService.isCursorHidden;
            out.push(`cursor ${b.cursorY + 1} ${b.cursorX + 1} ${hidden ? 0 : 1}`);
        } else {
            const core = term._core, b = core.buffer;
            for (let y = 0; y < term.rows; ++y) out.push(b.translateBufferLineToString(b.ydisp + y, false));
            out.push(`cursor ${b.y + 1} ${b.x + 1} ${core.cursorHidden ? 0 : 1}`);
        }
        return out.join('\n') + '\n';
    };
    // The lines pushed out above the screen.
    window.__scrollback = () => {
        const out = [];
        if (term.buffer && term.buffer.active) {
            const b = term.buffer.active;
            for (let y = 0; y < b.baseY; ++y) out.push(b.getLine(y).translateToString(true));
        } else {
            const b = term._core.buffer;
            for (let y = 0; y < b.ybase; ++y) out.push(b.translateBufferLineToString(y, true));
        }
        return out.map((line) => line + '\n').join('');
    };
}, version);
await page.exposeFunction('__toProgram', (d) => { if (child && !ended) child.stdin.write(d); });
await page.evaluate(() => {
    setInterval(() => { while (window.__typed.length) window.__toProgram(window.__typed.shift()); }, 5);
});

// The program in its pseudo-terminal. `script` makes one and passes bytes both ways.
const quoted = command.map((a) => `'${a.replace(/'/g, "'\\''")}'`).join(' ');
child = spawn('script', ['-qfec', `stty rows 25 cols 80; exec ${quoted}`, '/dev/null'], {
    env: { ...process.env, TERM: 'xterm-256color' },
    stdio: ['pipe', 'pipe', 'inherit'],
});
const decoder = new TextDecoder('utf-8');
let writes = Promise.resolve();
child.stdout.on('data', (chunk) => {
    const text = decoder.decode(chunk, { stream: true });
    writes = writes.then(() => page.evaluate((t) => new Promise((done) => {
        // Each version has its own way to say the bytes were taken in.
        if (window.term.write.length >= 2) window.term.write(t, done); else { window.term.write(t); done(); }
    }), text)).catch(() => {});
});
child.on('exit', (code) => {
    ended = true;
    writes.then(() => process.stdout.write(`ended ${code}\n`));
});

const input = readline.createInterface({ input: process.stdin });
for await (const line of input) {
    const space = line.indexOf(' ');
    const verb = space < 0 ? line : line.slice(0, space);
    const rest = space < 0 ? '' : line.slice(space + 1);
    try {
        if (verb === 'type') {
            for (const piece of JSON.parse(rest).split(/(\r)/)) {
                if (piece === '\r') await page.keyboard.press('Enter');
                else if (piece) await page.keyboard.type(piece);
            }
        } else if (verb === 'shot') {
            await writes;
            fs.writeFileSync(rest, pngToPpm(await page.screenshot({ type: 'png' })));
        } else if (verb === 'rows') {
            await writes;
            fs.writeFileSync(rest, await page.evaluate(() => window.__rows()));
        } else if (verb === 'scrollback') {
            await writes;
            fs.writeFileSync(rest, await page.evaluate(() => window.__scrollback()));
        } else if (verb === 'quit') {
            await finish(0);
        }
        process.stdout.write('ok\n');
    } catch (e) {
        process.stdout.write(`error ${String(e.message || e).split('\n')[0]}\n`);
    }
}
await finish(0);
