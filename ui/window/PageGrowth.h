// Lets a page whose controls sit at fixed places grow with the window: at
// the window's smallest size every control keeps the place it was built
// with; the window's extra width and height go to the controls that show
// text or lists.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

class TPageGrowth {
public:
    // Takes the places of page's controls as they are now, the page at its
    // smallest size.
    explicit TPageGrowth(QWidget* page);
    // Places the controls for a page extraWidth and extraHeight pixels
    // larger than the smallest (0, 0: the places they were built with).
    // In each group (and on the page) the widest and the tallest control
    // with a scroll area (a list, a text, a grid), or group holding one,
    // take the extra width and height, and the controls right of or below
    // it move; any other control that reaches the right end of its group
    // widens (a button there moves).
    void Grow(int extraWidth, int extraHeight) const;

private:
    struct TControl {
        QPointer<QWidget> Widget;
        QRect Base;      // its geometry at the smallest size
        int Parent = -1; // index of its group among the controls, -1: the page
        bool Container = false;
        bool WidensTo = false;  // reaches the right end of its parent
        bool Widener = false;   // takes its parent's extra width
        int RightOfWidener = 0; // 1: lies right of its parent's widener (moves right)
        bool Grower = false;    // takes its parent's extra height
        int BelowGrower = 0;    // 1: lies below its parent's grower (moves down)
        bool Stretches = false; // widens rather than moves
    };
    void Collect(QWidget* parent, int parentIndex);
    void Decide();
    void Place(int parentIndex, int extraWidth, int extraHeight) const;

    QPointer<QWidget> Page;
    std::vector<TControl> Controls;
};
