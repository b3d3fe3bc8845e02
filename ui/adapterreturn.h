#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class DeviceWatch;
class QSocketNotifier;

// Watches the adapter of the kernel's open device node. When it goes, the kernel's port is
// closed and the same adapter (known by its stable name, so under whatever kernel name it comes
// back) is waited for; when it is back the port opens again with the kernel's settings. Nothing
// that was under way is repeated: what the loss cut off ends as it ended. Woken by udev's tty
// events and by changes in the folders of the port's names, never by polling.
class AdapterReturn : public QObject {
    Q_OBJECT

public:
    // portFolder: where the port list looks for device nodes (its serial/by-id, by-path too).
    AdapterReturn(QString portFolder, QObject *parent);
    ~AdapterReturn() override;

    // After the kernel has opened path; a serial server's port is not watched.
    void Watch(const QString &path);
    // The user closed the port or opened another: the adapter is no longer waited for.
    void Stop();
    bool Waiting() const { return waiting_; }

signals:
    // The port has gone (text: the kernel's "Port ... lost ..."); the kernel's port is closed.
    void Lost(const QString &text);
    // The same adapter is open again: was the path it had, now the kernel name it has now.
    void Back(const QString &was, const QString &now);

private:
    void Woke();
    void LookForLoss();
    void TryReopen();

    QString portFolder_;
    std::string path_;     // the port as last opened
    std::string identity_; // its stable name
    std::unique_ptr<DeviceWatch> watch_;
    QSocketNotifier *notifier_ = nullptr;
    bool waiting_ = false;
    bool lookPending_ = false; // a look for the loss waits for the running operation to end
};
