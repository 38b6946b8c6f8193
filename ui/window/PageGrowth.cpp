/*
 * Records the geometry of a page's controls once and derives each later placement from that
 * record, so repeated resizing adds up no drift. The constructor walks the widget tree into one
 * flat list in which a parent stands before its children, then settles which control of each group
 * takes the extra width and height and which ones move. Growing goes from the page down, and a
 * container hands on to its children just the size it gained itself.
 */
#include "PageGrowth.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

namespace {

// A control whose right edge is this close to the right end of its group's
// controls reaches that end.
constexpr int RightEndReach = 12;

// Widgets whose own children are theirs to place.
bool IsLeaf(const QWidget* widget)
{
    // A widget with a layout counts as well: the layout would soon undo any geometry set on its
    // children.
    return qobject_cast<const QAbstractScrollArea*>(widget) != nullptr ||
           qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QLabel*>(widget) != nullptr ||
           qobject_cast<const QProgressBar*>(widget) != nullptr || widget->layout() != nullptr;
}

} // namespace

TPageGrowth::TPageGrowth(QWidget* page) : Page(page)
{
    Collect(page, -1);
    Decide();
}

void TPageGrowth::Collect(QWidget* parent, int parentIndex)
{
    for (QObject* object : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget == nullptr || widget->isWindow())
            continue;
        TControl control;
        control.Widget = widget;
        control.Base = widget->geometry();
        control.Parent = parentIndex;
        control.Container = !IsLeaf(widget);
        control.Stretches = qobject_cast<QAbstractButton*>(widget) == nullptr;
        Controls.push_back(control);
        // The group is handed down as an index, since the recursion appends to Controls and may
        // move its elements.
        if (Controls.back().Container)
            Collect(widget, static_cast<int>(Controls.size()) - 1);
    }
}

void TPageGrowth::Decide()
{
    // Whether a control shows a scroll area, itself or inside.
    std::vector<bool> scrolls(Controls.size(), false);
    // Children have higher indices than their parent, so one backward pass carries the mark
    // through all enclosing groups.
    for (std::size_t i = Controls.size(); i-- > 0;) {
        if (qobject_cast<QAbstractScrollArea*>(Controls[i].Widget.data()) != nullptr)
            scrolls[i] = true;
        if (scrolls[i] && Controls[i].Parent >= 0)
            scrolls[static_cast<std::size_t>(Controls[i].Parent)] = true;
    }
    for (int parent = -1; parent < static_cast<int>(Controls.size()); ++parent) {
        int right = 0;
        int grower = -1;
        int widener = -1;
        for (std::size_t i = 0; i < Controls.size(); ++i) {
            if (Controls[i].Parent != parent)
                continue;
            right = std::max(right, Controls[i].Base.right());
            if (!scrolls[i])
                continue;
            const auto at = [&](int index) { return Controls[static_cast<std::size_t>(index)].Base; };
            // Of equally tall controls the last becomes the grower; of equally wide ones, below,
            // the first becomes the widener.
            if (grower < 0 || Controls[i].Base.height() >= at(grower).height())
                grower = static_cast<int>(i);
            if (widener < 0 || Controls[i].Base.width() > at(widener).width())
                widener = static_cast<int>(i);
        }
        for (std::size_t i = 0; i < Controls.size(); ++i) {
            if (Controls[i].Parent != parent)
                continue;
            TControl& control = Controls[i];
            // With the group's rightmost edge at 600, a control ending at 588 or beyond counts as
            // reaching the end.
            control.WidensTo = control.Base.right() >= right - RightEndReach;
            control.Widener = static_cast<int>(i) == widener;
            control.RightOfWidener =
                widener >= 0 && control.Base.left() > Controls[static_cast<std::size_t>(widener)].Base.right() ? 1 : 0;
            control.Grower = static_cast<int>(i) == grower;
            control.BelowGrower =
                grower >= 0 && control.Base.top() > Controls[static_cast<std::size_t>(grower)].Base.bottom() ? 1 : 0;
        }
    }
}

void TPageGrowth::Grow(int extraWidth, int extraHeight) const
{
    // Negative extras become 0, so a page below its smallest size keeps the recorded places.
    Place(-1, std::max(extraWidth, 0), std::max(extraHeight, 0));
}

void TPageGrowth::Place(int parentIndex, int extraWidth, int extraHeight) const
{
    for (std::size_t i = 0; i < Controls.size(); ++i) {
        const TControl& control = Controls[i];
        if (control.Parent != parentIndex || control.Widget.isNull())
            continue;
        QRect place = control.Base;
        // The tests run in this order so that a control right of the widener moves and does not
        // widen too, even when it reaches the right end.
        if (control.Widener)
            place.setWidth(place.width() + extraWidth);
        else if (control.RightOfWidener != 0)
            place.translate(extraWidth, 0);
        else if (control.WidensTo) {
            if (control.Stretches)
                place.setWidth(place.width() + extraWidth);
            else
                place.translate(extraWidth, 0);
        }
        if (control.Grower)
            place.setHeight(place.height() + extraHeight);
        else
            place.translate(0, control.BelowGrower * extraHeight);
        control.Widget->setGeometry(place);
        // Runs also when the container gained nothing: its children then go back to their recorded
        // places.
        if (control.Container)
            Place(static_cast<int>(i), place.width() - control.Base.width(), place.height() - control.Base.height());
    }
}
