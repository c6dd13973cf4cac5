/*
 * Defines the interface's virtual destructor out of line, for deletion through the base.
 */
#include "cRetryHandler.h"

namespace qarn::oru {

cRetryHandler::~cRetryHandler() = default;

}  // namespace qarn::oru
