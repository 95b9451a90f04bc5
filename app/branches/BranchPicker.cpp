/*
 * Presents an ActiveBranch as a pick list: each branch's name in order, then a final "All
 * branches" entry. It forwards the branch's changed signal, and without a branch it is hidden,
 * empty and unset.
 */
#include "BranchPicker.h"

#include "ActiveBranch.h"
#include "CatalogueContext.h"

namespace vq::branches {

// Uses the catalogue context's active branch, or none when no context exists.
BranchPicker::BranchPicker(QObject* parent)
    : BranchPicker(
        catalogue::CatalogueContext::instance() ? &catalogue::CatalogueContext::instance()->activeBranch() : nullptr,
        parent)
{
}

BranchPicker::BranchPicker(catalogue::ActiveBranch* branch, QObject* parent)
    : QObject(parent)
    , m_branch(branch)
{
    if (m_branch)
        connect(m_branch, &catalogue::ActiveBranch::changed, this, &BranchPicker::changed);
}

bool BranchPicker::shown() const
{
    return m_branch && !m_branch->branches().isEmpty();
}

bool BranchPicker::canChoose() const
{
    return m_branch && m_branch->mayChoose() && m_branch->severalBranches();
}

QString BranchPicker::label() const
{
    return m_branch ? m_branch->label() : QString();
}

QStringList BranchPicker::choices() const
{
    QStringList out;
    if (!m_branch)
        return out;
    for (const QJsonObject& b : m_branch->branches())
        out << b.value("name").toString();
    out << QStringLiteral("All branches");
    return out;
}

// Viewing all gives the last index; with three branches, 3. Returns -1 when there is no active id
// or it is not listed.
int BranchPicker::currentIndex() const
{
    if (!m_branch)
        return -1;
    if (m_branch->viewingAll())
        return int(m_branch->branches().size());
    const auto id = m_branch->activeBranchId();
    const auto& list = m_branch->branches();
    for (qsizetype i = 0; id && i < list.size(); ++i)
        if (list[i].value("id").toString() == *id)
            return int(i);
    return -1;
}

// Ignored when choosing is not allowed; indexes past "All branches" do nothing.
void BranchPicker::choose(int index)
{
    if (!canChoose() || index < 0)
        return;
    const auto& list = m_branch->branches();
    if (index < list.size())
        m_branch->select(list[index].value("id").toString());
    else if (index == list.size())
        m_branch->select(QStringLiteral("all"));
}

} // namespace vq::branches
