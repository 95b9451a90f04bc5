#pragma once

#include "PrintBlock.h"

namespace vq::receipts {

struct ReceiptDocument;

// Builds lines of print blocks for a paper of `columns` characters. The printer
// centres every line, so left and right alignment are made with blanks.
class PrintLayout {
public:
    explicit PrintLayout(int columns)
        : m_columns(columns)
    {
    }

    void centred(const QString& text, bool bold = false, bool large = false);
    void left(const QString& text, bool bold = false);
    void twoColumns(const QString& leftText, const QString& rightText, bool bold = false);
    void emptyLine();
    void rule();
    void append(const PrintBlock& block) { m_blocks.append(block); }

    int columns() const { return m_columns; }
    const PrintBlocks& blocks() const { return m_blocks; }
    PrintBlocks take() { return std::move(m_blocks); }

private:
    int m_columns;
    PrintBlocks m_blocks;
};

PrintBlocks layoutReceipt(const ReceiptDocument& document);

} // namespace vq::receipts
