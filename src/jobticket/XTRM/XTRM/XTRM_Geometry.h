#pragma once
// Geometry values of ticket settings. In a ticket a point or a size is an
// array of two numbers and a rectangle an array of four: elements 0 and 1
// are the first point, 2 and 3 the second.

struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    Point first;
    Point second;
};

struct Size {
    double width = 0;
    double height = 0;
};
