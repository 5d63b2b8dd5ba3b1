#pragma once
// The device protocol's fixed texts, counts and pauses, in one place. Texts are the system's own and go to
// the wire or the log byte for byte; "\r\n" is CR (13) LF (10).

#include "model/TypeCodes.h"

namespace protocol {

// ---- Commands
// --------------------------------------------------------------------------------------------------
inline constexpr const char* kLineEnd = "\r\n";
inline constexpr const char* kCmdIdentify = "ATI\r\n";
inline constexpr const char* kCmdReadBytes = "AT+RD_EEP=";     // + Address + "," + count
inline constexpr const char* kCmdReadInt = "AT+RD_INT_EEP=";   // + Address
inline constexpr const char* kCmdReadString = "AT+RD_STR_AT="; // + Address
inline constexpr const char* kCmdReadClock = "AT+TIME?\r\n";
inline constexpr const char* kCmdSetClock = "AT+TIME=";         // + yy/MM/dd + "," + HH:mm
inline constexpr const char* kCmdWriteBytes = "AT+WR_EEP=";     // + Address + "," + count
inline constexpr const char* kCmdWriteInt = "AT+WR_INT_EEP=";   // + Address + "," + value
inline constexpr const char* kCmdWriteString = "AT+WR_STR_AT="; // + Address + "," + value
inline constexpr const char* kCmdFileAddress = "AT+ADR=";       // + Address
inline constexpr const char* kCmdFilePackets = "AT+WRPAKET=";   // + byte count
inline constexpr const char* kCountOne = ",1";                  // the count of a one-byte read or write
inline constexpr const char* kPacingChar = "+";                 // asks for the next byte of a byte read

// ---- Answer line counts
// ------------------------------------------------------------------------------------------
inline constexpr int kIdentifyLines = 3;   // line 2 is the identity
inline constexpr int kClockLines = 3;      // line 2 is the device time (read) / all dropped (set)
inline constexpr int kReadStringLines = 5; // line 3 is the value
inline constexpr int kWriteIntLines = 3;
inline constexpr int kWriteStringLines = 5;
inline constexpr int kFileAddressLines = 3;
inline constexpr int kFilePacketsLines = 2; // then one single byte

// ---- Waits, in milliseconds
// --------------------------------------------------------------------------------------
inline constexpr int kLineLimitMs = 2000;  // quiet time allowed before each byte of an answer line
inline constexpr int kLineStepMs = 20;     // line read polling step
inline constexpr int kPSleepStepMs = 50;   // step of the wait for an answer to begin
inline constexpr int kPauseMs = 50;        // the fixed pauses between the steps of a sequence
inline constexpr int kWriteAnswerMs = 100; // first answer byte after a write command
inline constexpr int kClockAnswerMs = 50;  // first answer byte after "AT+TIME="
inline constexpr int kAnswerStepMs = 20;   // polling step of the bounded single-byte reads
// The bound put on every read that the device's timeouts leave unbounded (echo bytes, the byte after the
// packet command's answer, checksum bytes, read-back bytes).
inline constexpr int kAnswerBoundMs = 2000;

// ---- Sizes
// -----------------------------------------------------------------------------------------------------------
// What a line read takes beyond the longest command sent and the longest text of the set (AnswerLineCap): a
// real answer line is at most an echoed command or a value and a few bytes. A device that sends more without
// a line end fails the read as a stalled one does.
inline constexpr int kMaxAnswerLineBytes = 4096;
// The longest value text a line read keeps whatever the set holds (a FLASH text read into a new set): far
// beyond a device's texts, and small enough that a device streaming without a line end at 115200 bits per
// second fails within seconds.
inline constexpr int kMaxValueLineBytes = 65536;

// ---- User files
// --------------------------------------------------------------------------------------------------
inline constexpr int kPacketSize = 64;

// ---- Messages and log texts
// --------------------------------------------------------------------------------------
inline constexpr const char* kMsgLineTimeout = "Device communication error!";
inline constexpr const char* kMsgNoAnswer = "Communication error!";
inline constexpr const char* kMsgIncompatible = ". Incompatible MAP file!";
inline constexpr const char* kMsgOutOfRange = model::kMsgOutOfRange; // the type codes' check
inline constexpr const char* kLogReadError = "Error";
inline constexpr const char* kLogDetected = "Detected: ";
inline constexpr const char* kLogClockRead = ". Curent [SysTime]: "; // after "Device: " + name
inline constexpr const char* kLogClockDevice = "Device: ";
inline constexpr const char* kLogClockSet = "New [SysTime]: ";
inline constexpr const char* kLogUploadingEeprom = "Uploading EEPROM ...";
inline constexpr const char* kLogUploadedEeprom = "EEPROM uploaded.";
inline constexpr const char* kLogUploadingFlash = "Uploading FLASH ...";
inline constexpr const char* kLogUploadedFlash = "FLASH uploaded.";
inline constexpr const char* kLogUploadingFiles = "Uploading FILES ...";
inline constexpr const char* kLogFileNotDefined = "ERR: File not define...";
inline constexpr const char* kLogFileMissing = "ERR: File "; // + Path + kLogFileMissingEnd
inline constexpr const char* kLogFileMissingEnd = " not found...";
inline constexpr const char* kLogUploadingFile = "Uploading "; // + Path + kLogUploadingFileEnd
inline constexpr const char* kLogUploadingFileEnd = " ...";
inline constexpr const char* kLogFileUploaded = "File ["; // + file name + kLogFileUploadedEnd
inline constexpr const char* kLogFileUploadedEnd = "] uploaded.";
inline constexpr const char* kLogPacket = "Packet ["; // + k + kLogPacketChecksum + ours + "<>" + device's
inline constexpr const char* kLogPacketChecksum = "] checksum error:";
inline constexpr const char* kLogChecksumsDiffer = "<>";
inline constexpr const char* kMsgNotInteger = model::kMsgNotInteger; // after "'" + text
inline constexpr const char* kMsgCancelled = "Cancelled by operator.";
inline constexpr const char* kLogVerifying = "Verifying ...";
inline constexpr const char* kLogVerify = "Verify: ";                 // + name + kLogVerifyDevice + ...
inline constexpr const char* kLogVerifyDevice = ": device ";          // + device value + kLogVerifySet
inline constexpr const char* kLogVerifySet = ", set ";                // + set value
inline constexpr const char* kLogVerifyMatch = " parameters match, "; // "Verify: " + n + this + m + ...
inline constexpr const char* kLogVerifyDiffer = " differ.";           // ... when every read succeeded
inline constexpr const char* kLogVerifyDifferSome = " differ, ";      // ... else + k + kLogVerifyUnread
inline constexpr const char* kLogVerifyUnread = " could not be read.";
inline constexpr const char* kLogBackingUp = "Backing up the device ...";
inline constexpr const char* kLogBackupSaved = "Backup saved: "; // + path + kLogBackupSavedEnd
inline constexpr const char* kLogBackupSavedEnd =
    " (EEPROM and FLASH; user files cannot be read back from the device)";
inline constexpr const char* kLogBackupFailed = "Backup failed: "; // + message + kLogBackupFailedEnd
inline constexpr const char* kLogBackupFailedEnd = "; nothing was uploaded.";
inline constexpr const char* kLogBackupNotRemoved = "Old backups not removed: "; // + reason
inline constexpr const char* kLogUploadWithoutBackup = "Uploading without a backup.";
// The question a front end may ask after a failed backup, followed by the failure's message.
inline constexpr const char* kAskUploadWithoutBackup =
    "The device could not be backed up, so nothing was uploaded.\n\nUpload without a backup? What the device "
    "holds now will be lost.\n\nThe backup failed with: ";

// ---- What the progress report names a command by
// ------------------------------------------------------------------
// The uploads and the verify go by their first log line; the others, which log none, by their menu item.
inline constexpr const char* kProgressDetect = "Detect Device ...";
inline constexpr const char* kProgressGetFromDevice = "Get from Device ...";
inline constexpr const char* kProgressClock = "System Time ...";

} // namespace protocol
