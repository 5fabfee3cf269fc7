#pragma once

#include <optional>
#include <string>

#include "engine/model.h"

namespace tamarind {

// Who asks the window to close: a user (the close button) can be asked again when the settings
// cannot be saved; a stop signal, a console close or the end of the session has nobody to ask.
enum class CloseAsker { User, NobodyToAsk };

// What a close comes to, the same for every window: the close sequence saves the settings; when
// that fails the window asks once (it stays open and shows the error), and the next close, or a
// close nobody can be asked about, ends the program without saving, after saying so. A program
// that must be stopped is never kept running by a file it cannot write.
class CloseDecision {
 public:
  struct Outcome {
    bool close = true;                 // the window closes and the program ends
    std::optional<std::string> error;  // the save's error, to show (or say, when closing)
    std::string ending_unsaved;        // when closing without saving: the words to say
  };

  // Runs the close sequence and decides.
  Outcome Close(Model& model, CloseAsker asker);

  // The program ended without saving the settings.
  bool EndedUnsaved() const { return ended_unsaved_; }

 private:
  bool asked_ = false;  // a user's close failed once already
  bool ended_unsaved_ = false;
};

// What is said when the program ends without saving the settings.
inline constexpr const char* kEndingUnsavedText =
    "ending without saving the settings (Tamarindinf.txt could not be saved)";

}  // namespace tamarind
