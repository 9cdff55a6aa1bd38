/*
 * Gives the process-wide run settings their single storage; RunValidator copies them into a
 * Document.
 */
#include "state.h"

namespace webval {

std::string AppDir;
int DocType = kNoDocType;
std::string InputFile;

}  // namespace webval
