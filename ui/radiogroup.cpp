/*
 * Both functions walk buttons named <group>_0, _1, ... and stop at the first missing name, so a
 * gap in the numbering ends the group there.
 */
#include "ui/radiogroup.h"

#include <QGroupBox>
#include <QRadioButton>

namespace {

// Only direct children count, so buttons of a nested group box are never taken.
QRadioButton *Item(const QGroupBox *group, int index)
{
    return group->findChild<QRadioButton *>(group->objectName() + "_" + QString::number(index),
                                            Qt::FindDirectChildrenOnly);
}

} // namespace

int RadioIndex(const QGroupBox *group)
{
    for (int index = 0; QRadioButton *item = Item(group, index); ++index)
        if (item->isChecked()) return index;
    return -1;
}

void SelectRadio(QGroupBox *group, int index)
{
    for (int i = 0; QRadioButton *item = Item(group, i); ++i) {
        // Auto-exclusive buttons refuse to be unchecked one by one.
        item->setAutoExclusive(false);
        item->setChecked(i == index);
        item->setAutoExclusive(true);
    }
}
