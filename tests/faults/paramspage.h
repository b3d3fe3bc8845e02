#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

#include <set>
#include <string>

// What the parameters page shows of the modem: the text of every value control, by name.
QMap<QString, QString> ShownParameters(const QWidget &form);

// Every text status panel 1 may show after "Считать" or a parameter write that met a faulty
// line on the port portName: the outcomes of success, the link's failure texts, and the size
// error of each block the read takes.
std::set<std::string> ParameterOutcomeTexts(const std::string &portName);
