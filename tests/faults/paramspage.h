#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

#include <set>
#include <string>

#include "tests/ui/connectedfixture.h"

// What the parameters page shows of the modem: the text of every value control, by name.
QMap<QString, QString> ShownParameters(const QWidget &form);

// Every text status panel 1 may show after "Считать" or a parameter write that met a faulty
// line on the port portName: the outcomes of success, the link's failure texts, and the size
// error of each block the read takes.
std::set<std::string> ParameterOutcomeTexts(const std::string &portName);

// A connected window whose parameters page has been read once, so that later operations can be
// checked against what it showed.
class ReadPageFixture : public ConnectedFormFixture {
protected:
    void SetUp() override;
    std::string PortName() { return portFolder.filePath("ttyUSB0").toStdString(); }

    QMap<QString, QString> modemValues;
};
