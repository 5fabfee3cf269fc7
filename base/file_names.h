#pragma once

namespace tamarind {

// The five files the program keeps in its working folder, by what they hold.
inline constexpr const char* kJobFileName = "TxData.txt";             // the job a writer hands over
inline constexpr const char* kReceiveLogFileName = "RxDataLog.txt";   // every record, appended
inline constexpr const char* kVerdictFileName = "RxVerdict.txt";      // the last job's checks
inline constexpr const char* kSettingsFileName = "Tamarindinf.txt";   // port settings, numbers
inline constexpr const char* kPortMapFileName = "Tamarindports.txt";  // COMn to device path

}  // namespace tamarind
