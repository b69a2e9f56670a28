#include "src/engine/blurry.h"

namespace pel_app_lib {

pel_platform::Expected<std::vector<PhotoRecord>> blurry_job(const ScanParams&, const std::filesystem::path&,
                                                            EventSink&, const std::atomic<bool>&) {
    return std::vector<PhotoRecord>{};
}

}  // namespace pel_app_lib
