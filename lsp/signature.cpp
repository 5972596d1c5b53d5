// Signature help: for the statement of the cursor's line, its operands, the
// one under the cursor, which word each lands in and the values it takes.
#include "analysis.hpp"

namespace orvik::lsp {

json Analysis::signature_help(Position, Encoding) const { return nullptr; }

}  // namespace orvik::lsp
