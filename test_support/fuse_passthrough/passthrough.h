// A FUSE pass-through of a folder on the high-level interface, shared by the tests' own volumes
// that change only a little of it (the case of names, the timing of renames): every operation
// goes on to the backing file a resolver names, inode numbers included.
#pragma once

#ifndef FUSE_USE_VERSION
#define FUSE_USE_VERSION 31
#endif
#include <fuse3/fuse.h>

#include <optional>
#include <string>

namespace pel_passthrough {

// The backing path of a path on the volume.
using Resolver = std::string (*)(const char* path);

// Every operation passed through to the files `resolve` names (rename with its flags too); a
// server puts its own in place of those it changes.
fuse_operations operations(Resolver resolve);

// The backing folder named on the command line, absolute and free of links; nothing, the reason
// on stderr, where it does not resolve.
std::optional<std::string> backing_folder(const char* argument);

// Serves `ops` on `mount_point` in the foreground, under the file system name `fsname`, with the
// kernel checking permissions; returns once it is unmounted.
int serve(char* program, char* mount_point, const std::string& fsname, const fuse_operations& ops);

}  // namespace pel_passthrough
