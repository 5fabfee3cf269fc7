// tamarind-file-writer.exe, the other program behind FileWriterProcess on Windows (which cannot
// fork): opens the file its argument names for reading and writing, sharing both, without any
// lock, the way an editor or a job writer does, reads it through so that its offset is at the
// end, and says 'y' (or 'n') on its standard output. Then, for each command on its standard
// input (a 32-bit size and that many bytes), it writes them at its offset and says 'w' (or 'f').
// It closes the file and ends when its input is closed.
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

bool ReadAll(HANDLE from, void* data, DWORD size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    DWORD count = 0;
    if (!ReadFile(from, bytes, size, &count, nullptr) || count == 0) return false;
    bytes += count;
    size -= count;
  }
  return true;
}

void Say(char reply) {
  DWORD count = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &reply, 1, &count, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE file =
      CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  char through[4096];
  DWORD count = 0;
  while (file != INVALID_HANDLE_VALUE && ReadFile(file, through, sizeof through, &count, nullptr) &&
         count > 0) {
  }
  Say(file != INVALID_HANDLE_VALUE ? 'y' : 'n');

  const HANDLE commands = GetStdHandle(STD_INPUT_HANDLE);
  std::uint32_t size = 0;
  while (ReadAll(commands, &size, sizeof size)) {
    std::string bytes(size, '\0');
    if (!ReadAll(commands, bytes.data(), size)) break;
    DWORD written = 0;
    const bool wrote = WriteFile(file, bytes.data(), size, &written, nullptr) && written == size;
    Say(wrote ? 'w' : 'f');
  }
  CloseHandle(file);
  return 0;
}
