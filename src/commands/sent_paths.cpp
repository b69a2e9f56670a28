#include "src/commands/sent_paths.h"

namespace pel_app_lib {

void SentPaths::add(std::span<const PhotoRecord>) {}
void SentPaths::add(std::span<const PhotoGroup>) {}
std::string SentPaths::refusal(const std::filesystem::path&) const { return "not sent by a scan"; }

}  // namespace pel_app_lib
