#pragma once

#include "PrintBlock.h"

namespace vq::receipts {

// ESC/POS bytes for a list of print blocks: initialise, 30-dot line spacing and
// centred text first; nothing after the last block.
QByteArray encodeEscPos(const PrintBlocks& blocks);

} // namespace vq::receipts
