// Background jobs of the commands. A job runs on a thread of its own for blocking work, so that the
// caller's thread is never tied up by file work; the caller waits for the job's value. A job that
// throws has ended abnormally: its description is returned as the error, for the command's
// "… task: {e}" answer.
#pragma once

#include <exception>
#include <future>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/expected.h"

namespace pel_app_lib {

template <class Job>
auto run_blocking_job(Job job) -> pel_platform::Expected<std::invoke_result_t<Job>> {
    using T = std::invoke_result_t<Job>;
    try {
        std::future<T> result = std::async(std::launch::async, std::move(job));
        return result.get();
    } catch (const std::exception& e) {
        return pel_platform::unexpected(std::string(e.what()));
    } catch (...) {
        return pel_platform::unexpected(std::string("job panicked"));
    }
}

}  // namespace pel_app_lib
