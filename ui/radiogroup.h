#pragma once

class QGroupBox;

// A radio group is a group box whose radio buttons are named <group>_0, <group>_1, ... in item
// order. The index of the checked item, -1 when none.
int RadioIndex(const QGroupBox *group);
// Checks item index; an index the group does not have leaves no item checked.
void SelectRadio(QGroupBox *group, int index);
