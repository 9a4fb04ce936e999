// Rows and columns of the screen as distinct types, so that a row can never be passed where a
// column is meant. Both count from 1, as the screens count them.
#pragma once

#include <compare>
#include <ostream>

namespace console {

// A 1-based place along one axis. Arithmetic with plain counts moves it; the difference of two
// places is a plain count. Places of different axes do not mix.
template <class Axis>
class Place {
public:
    constexpr Place() = default;
    constexpr explicit Place(int value) : value_(value) {}

    constexpr int value() const { return value_; }

    constexpr Place& operator++() {
        ++value_;
        return *this;
    }
    constexpr Place& operator--() {
        --value_;
        return *this;
    }
    constexpr Place& operator+=(int count) {
        value_ += count;
        return *this;
    }
    friend constexpr Place operator+(Place place, int count) { return Place(place.value_ + count); }
    friend constexpr Place operator-(Place place, int count) { return Place(place.value_ - count); }
    friend constexpr int operator-(Place a, Place b) { return a.value_ - b.value_; }
    friend constexpr auto operator<=>(Place, Place) = default;

    friend std::ostream& operator<<(std::ostream& out, Place place) { return out << place.value_; }

private:
    int value_ = 1;
};

using Row = Place<struct RowAxis>;
using Column = Place<struct ColumnAxis>;

struct Position {
    Row row;
    Column column;
    friend constexpr bool operator==(Position, Position) = default;
    friend std::ostream& operator<<(std::ostream& out, Position position) {
        return out << "(row " << position.row << ", column " << position.column << ")";
    }
};

// The size of a screen: its last row and its last column, which are also its counts.
struct Geometry {
    Row rows{25};
    Column columns{80};
    friend constexpr bool operator==(Geometry, Geometry) = default;
};

}  // namespace console
