#include "quorvantis/io/routes.h"

namespace quorvantis::io {

namespace text_import {
void prepare(doc::Document&) {}
}  // namespace text_import

}  // namespace quorvantis::io
