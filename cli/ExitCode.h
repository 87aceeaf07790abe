#pragma once

// vantrel-cli's exit codes. A stopped upgrade exits with what the guard
// gives (128 + the signal on POSIX).
namespace ExitCode {

constexpr int Success = 0;
constexpr int GimbalFailed = 1; // the gimbal or the link failed
constexpr int Usage = 2;        // bad usage, port, file or temporary folder

} // namespace ExitCode
