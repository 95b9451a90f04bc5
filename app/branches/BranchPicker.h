#pragma once

// The shell's branch picker: the active branch's name (or "All branches") and, for
// someone who may choose in a shop with several branches, every branch and "All
// branches" to choose from. The choice is the device's (`tillharbour.activeBranch`).

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace vq::catalogue {
class ActiveBranch;
}

namespace vq::branches {

class BranchPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool canChoose READ canChoose NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QStringList choices READ choices NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)

public:
    explicit BranchPicker(QObject* parent = nullptr);
    BranchPicker(catalogue::ActiveBranch* branch, QObject* parent = nullptr);

    // A cloud shop with its branches loaded.
    bool shown() const;
    bool canChoose() const;
    QString label() const;
    // Every branch, then "All branches".
    QStringList choices() const;
    int currentIndex() const;
    Q_INVOKABLE void choose(int index);

signals:
    void changed();

private:
    catalogue::ActiveBranch* m_branch;
};

} // namespace vq::branches
