#pragma once

namespace kelvara {

// The end of the program's process, once its application object is gone.
//
// Operation bodies may still run then: a library's close leaves a late
// import to end on its own. Left to the normal exit they would go on while
// the process destroys the static objects they use. So with any body still
// running the process ends here at once, its log flushed, without static
// destructors and exit handlers, as the end of a process stops every thread
// anyway. With none it returns `exitCode` for main() to return.
int endProcess(int exitCode);

} // namespace kelvara
