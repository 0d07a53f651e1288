// Windows process code for run_powershell: CreateProcessW without a console window, stdin from
// NUL, both pipes drained by their own threads, and a job object that bounds the child's time.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <vector>

#include "common/win_text.h"
#include "powershell/quoting.h"
#include "powershell/runner.h"

namespace onvela::powershell {
namespace {

// Runs one child process and returns its exit code and standard output, or an error once the time
// bound has passed. run_child opens the pipes, creates the child suspended, puts it in a job,
// closes its own copies of the child's pipe ends and starts the readers once the child is resumed.
// The two reader threads empty the pipes while the calling thread waits for them and the child
// against one deadline. If a reader cannot be started or that wait does not succeed, stop_child
// ends the child and the readers before the locals they use go away.
constexpr size_t kMaxOutputBytes = 16u << 20;

// Sole owner of a handle: a copy would close it twice. Null is the empty state, so the constructor
// turns INVALID_HANDLE_VALUE into null.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  // Lets an API write the handle in place; whatever was there is overwritten without being closed.
  HANDLE* out() { return &h_; }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

// The child's ends are inheritable; ours are not.
struct ChildPipes {
  Handle in, out_read, out_write, err_read, err_write;
};

bool open_pipes(ChildPipes& p) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(p.out_read.out(), p.out_write.out(), &inherit, 0) ||
      !CreatePipe(p.err_read.out(), p.err_write.out(), &inherit, 0)) {
    return false;
  }
  SetHandleInformation(p.out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(p.err_read.get(), HANDLE_FLAG_INHERIT, 0);
  *p.in.out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  // Writing through out() skips the constructor's check, so the failure value becomes null here,
  // before reset() could pass it to CloseHandle.
  if (p.in.get() == INVALID_HANDLE_VALUE) *p.in.out() = nullptr;
  return p.in.get() != nullptr;
}

// Starts the child suspended, inheriting exactly its three standard handles.
bool create_child(const std::wstring& command, ChildPipes& pipes, PROCESS_INFORMATION& pi) {
  SIZE_T size = 0;
  // This first call is expected to fail: it only stores in size the bytes that a list of one
  // attribute needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
  // The attribute list refers to this array rather than copying it, so it must live until the list
  // is deleted.
  HANDLE inherited[3] = {pipes.in.get(), pipes.out_write.get(), pipes.err_write.get()};
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                            sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = pipes.in.get();
  si.StartupInfo.hStdOutput = pipes.out_write.get();
  si.StartupInfo.hStdError = pipes.err_write.get();
  si.lpAttributeList = attributes;
  std::wstring line = command;  // CreateProcessW may write into its command line
  const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
  const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                 nullptr, &si.StartupInfo, &pi);
  // Saved across the cleanup, which may change the last error that run_child reports.
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  SetLastError(error);
  return ok != FALSE;
}

// A job that takes the child's descendants down with it.
HANDLE make_job(HANDLE process) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Closing the job's last handle kills what still runs in it, so descendants do not outlive
  // run_child's return either.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  AssignProcessToJobObject(job, process);
  return job;
}

struct PipeReader {
  HANDLE pipe;
  std::string* sink;  // null: read and thrown away
};

DWORD WINAPI read_to_end(void* arg) {
  const auto* reader = static_cast<PipeReader*>(arg);
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(reader->pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
    // The cap is tested before appending, so the text can pass 16,777,216 bytes by less than one
    // buffer. Reading goes on after that, because a full pipe would block the child.
    if (reader->sink && reader->sink->size() < kMaxOutputBytes) reader->sink->append(buf, n);
  }
  return 0;
}

// Past the bound: end the whole job, then unblock readers held by anything that escaped it.
void stop_child(HANDLE job, HANDLE process, const std::vector<HANDLE>& readers) {
  if (job) TerminateJobObject(job, 1);
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  const auto count = static_cast<DWORD>(readers.size());
  // A cancel that lands between two reads stops nothing, so it is repeated every 100 ms until both
  // threads end. They still point at run_child's locals.
  while (count && WaitForMultipleObjects(count, readers.data(), TRUE, 100) == WAIT_TIMEOUT) {
    for (HANDLE reader : readers) CancelSynchronousIo(reader);
  }
}

// True when every handle is signalled before the deadline.
bool wait_for_all(const std::vector<HANDLE>& handles,
                  std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const DWORD wait_ms = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
  const auto count = static_cast<DWORD>(handles.size());
  const DWORD r = WaitForMultipleObjects(count, handles.data(), TRUE, wait_ms);
  // With three handles success is WAIT_OBJECT_0 to WAIT_OBJECT_0 + 2; a timeout or a failed wait
  // lies outside that range.
  return r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + count;
}

}  // namespace

Result<ChildOutput> run_child(const std::string& program, const std::vector<std::string>& args,
                              std::chrono::milliseconds bound) {
  ChildPipes pipes;
  if (!open_pipes(pipes)) return Error{windows_error_text(GetLastError())};
  PROCESS_INFORMATION pi{};
  if (!create_child(to_wide(windows_command_line(program, args)), pipes, pi)) {
    return Error{windows_error_text(GetLastError())};
  }
  // The job is attached while the child is still suspended, so it cannot start a descendant
  // beforehand.
  Handle process(pi.hProcess), thread(pi.hThread), job(make_job(pi.hProcess));
  pipes.in.reset();
  // While this process holds a write end, the pipe never reports its end and the readers would
  // wait until the deadline.
  pipes.out_write.reset();
  pipes.err_write.reset();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  ResumeThread(thread.get());

  ChildOutput result;
  PipeReader out_reader{pipes.out_read.get(), &result.out},
      err_reader{pipes.err_read.get(), nullptr};
  Handle out_thread(CreateThread(nullptr, 0, read_to_end, &out_reader, 0, nullptr));
  Handle err_thread(CreateThread(nullptr, 0, read_to_end, &err_reader, 0, nullptr));
  std::vector<HANDLE> readers;
  for (HANDLE t : {out_thread.get(), err_thread.get()}) {
    if (t) readers.push_back(t);
  }
  if (readers.size() != 2) {
    stop_child(job.get(), process.get(), readers);
    return Error{"Could not read the script's output"};
  }
  // The child's exit alone is not enough: output may still be in the pipe, and result.out belongs
  // to the reader until its thread ends.
  if (!wait_for_all({process.get(), readers[0], readers[1]}, deadline)) {
    stop_child(job.get(), process.get(), readers);
    return Error{timed_out_text(bound)};
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  result.exit_code = code;
  return result;
}

}  // namespace onvela::powershell
