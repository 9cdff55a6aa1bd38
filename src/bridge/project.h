// Which files a document may have its validator read, and how much room and
// time a validator gets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace webval {

// The folder a document belongs to: the nearest folder at or above the
// document's own (its real path) that holds a .webval.json or a .git, else
// the document's own folder. Empty when the document's folder cannot be
// resolved.
// A document not yet saved belongs to the project of the folder it is to be in.
std::string ProjectFolder(const std::string& document_path);

// The real path of the folder that holds `document_path` (which need not
// exist yet); empty when that folder cannot be resolved.
std::string DocumentFolder(const std::string& document_path);

// Whether the user lets documents name any file: WEBVAL_FILES=any. Without
// it a validator reads only its own install's files, the document's project
// and what the host needs to run it.
bool AnyFilesAllowed();

// The room a validator's memory gets: WEBVAL_MEMORY in bytes, or with a K,
// M or G suffix (powers of 1024); 0 turns the limit off. 2 GiB when unset
// or not a size.
std::uint64_t ValidatorMemory();

// "2 GiB", "512 MiB", "1000 bytes": a size as the user reads it.
std::string SizeText(std::uint64_t bytes);

// With files confined, onsgmls's words for a file the document named and the
// host did not let it read; `message` is what follows "E: ". Returns the
// finding to print in its place, or an empty view when it is another message.
std::string_view OutsideMessage(std::string_view message);

}  // namespace webval
