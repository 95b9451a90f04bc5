#pragma once

#include <QString>
#include <stdexcept>

namespace vq {

// A failure a person reads: the sentence travels unchanged to the error toast.
// Internal faults use other exception types and are logged, never shown raw.
class UserError : public std::runtime_error {
public:
    explicit UserError(QString sentence)
        : std::runtime_error(sentence.toStdString())
        , m_sentence(std::move(sentence))
    {
    }
    const QString& sentence() const { return m_sentence; }

private:
    QString m_sentence;
};

} // namespace vq
