// Headless message boxes and file dialogs: recorded, answered from a queue or by a provider.
#include <algorithm>

#include "platform/constants.h"
#include "platform/headless/headless_state.h"
#include "vst3/string16.h"

namespace varnolith::platform::headless {

namespace {

using State = HeadlessWindowSystem::State;

// The provider registered for the owner's top-level window, if any. Caller holds the lock.
DialogProvider* providerFor(State& s, HWND owner) {
  // Climbs the parent links to the top-level window. A handle the state does not know stops the
  // climb, so an unknown owner is looked up as itself.
  HWND top = owner;
  for (Window* w = s.findWindow(top); w && w->parent; w = s.findWindow(top)) top = w->parent;
  auto it = s.dialogProviders.find(top);
  return it == s.dialogProviders.end() ? nullptr : it->second;
}

// Every box is recorded first. Then a registered provider answers; without one, the oldest queued
// answer is used, or kIdOk when the queue is empty.
int showMessageBox(State& s, MessageBoxRecord record) {
  DialogProvider* provider = nullptr;
  {
    std::lock_guard lock(s.mutex);
    s.messageBoxes.push_back(record);
    provider = providerFor(s, record.owner);
    if (!provider) {
      if (s.messageBoxAnswers.empty()) return kIdOk;
      const int answer = s.messageBoxAnswers.front();
      s.messageBoxAnswers.pop_front();
      return answer;
    }
  }
  // The provider is called after the lock has been released, so it runs without the state's lock
  // held.
  return provider->messageBox(record.owner, record.text, record.caption, record.type);
}

BOOL showFileDialog(State& s, OPENFILENAMEW* ofn, bool save) {
  if (!ofn) {
    setLastError(kErrorInvalidParameter);
    return 0;
  }
  FileDialogRecord record;
  record.save = save;
  record.owner = ofn->hwndOwner;
  // The filter is a run of NUL-terminated strings that ends at an empty one; "Text\0*.txt\0\0"
  // gives the two entries "Text" and "*.txt".
  for (const char16_t* p = ofn->lpstrFilter; p && *p;) {
    std::u16string part(p);
    p += part.size() + 1;
    record.filter.push_back(std::move(part));
  }
  record.defaultExtension = toString(ofn->lpstrDefExt);
  record.flags = ofn->Flags;
  record.capacity = ofn->nMaxFile;
  // Records whether the caller cleared every one of the nMaxFile units, not only the first.
  record.bufferAllZero =
      ofn->lpstrFile && std::all_of(ofn->lpstrFile, ofn->lpstrFile + ofn->nMaxFile, [](char16_t c) { return c == 0; });
  record.hasTitle = ofn->lpstrTitle != nullptr;
  record.hasInitialDirectory = ofn->lpstrInitialDir != nullptr;
  FileDialogAnswer answer;
  DialogProvider* provider = nullptr;
  {
    std::lock_guard lock(s.mutex);
    s.fileDialogs.push_back(record);
    provider = providerFor(s, ofn->hwndOwner);
    // A queued answer is taken only when no provider is registered, so a provider never uses up
    // the queue.
    if (!provider && !s.fileDialogAnswers.empty()) {
      answer = s.fileDialogAnswers.front();
      s.fileDialogAnswers.pop_front();
    }
  }
  if (provider) return provider->fileDialog(ofn->hwndOwner, *ofn, save);
  // Only a Choose answer writes a path; any other kind returns 0.
  if (answer.kind != FileDialogAnswer::Kind::Choose) return 0;
  // The path and its closing NUL must both fit: a 10-unit path needs nMaxFile of 11 or more.
  if (!ofn->lpstrFile || answer.path.size() + 1 > ofn->nMaxFile) return 0;  // buffer too small
  std::copy(answer.path.begin(), answer.path.end(), ofn->lpstrFile);
  ofn->lpstrFile[answer.path.size()] = 0;
  return 1;
}

}  // namespace

int HeadlessWindowSystem::MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // Wide strings are converted to UTF-8 for the record; the A variant below passes true here as
  // false.
  return showMessageBox(*state_, MessageBoxRecord{owner, true, Steinberg::utf16ToUtf8(toString(caption)),
                                                  Steinberg::utf16ToUtf8(toString(text)), type});
}

int HeadlessWindowSystem::MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Null text or caption is recorded as an empty string.
  return showMessageBox(*state_, MessageBoxRecord{owner, false, caption ? caption : "", text ? text : "", type});
}

BOOL HeadlessWindowSystem::GetOpenFileNameW(OPENFILENAMEW* ofn) { return showFileDialog(*state_, ofn, false); }

BOOL HeadlessWindowSystem::GetSaveFileNameW(OPENFILENAMEW* ofn) { return showFileDialog(*state_, ofn, true); }

void HeadlessWindowSystem::queueMessageBoxAnswer(int answer) {
  std::lock_guard lock(state_->mutex);
  state_->messageBoxAnswers.push_back(answer);
}

std::vector<MessageBoxRecord> HeadlessWindowSystem::messageBoxes() {
  std::lock_guard lock(state_->mutex);
  // Returns a copy, so the caller can inspect it after the lock is gone.
  return state_->messageBoxes;
}

void HeadlessWindowSystem::queueFileDialog(FileDialogAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->fileDialogAnswers.push_back(std::move(answer));
}

std::vector<FileDialogRecord> HeadlessWindowSystem::fileDialogs() {
  std::lock_guard lock(state_->mutex);
  return state_->fileDialogs;
}

std::vector<DrawnText> HeadlessWindowSystem::drawnTexts() {
  std::lock_guard lock(state_->mutex);
  return state_->drawnTexts;
}

// A null provider removes the registration for that window.
void HeadlessWindowSystem::setDialogProvider(HWND topLevel, DialogProvider* provider) {
  std::lock_guard lock(state_->mutex);
  if (provider) {
    state_->dialogProviders[topLevel] = provider;
  } else {
    state_->dialogProviders.erase(topLevel);
  }
}

// Clears faults, queues and records; dialog providers, windows, contexts and drawing objects stay.
void HeadlessWindowSystem::reset() {
  std::lock_guard lock(state_->mutex);
  state_->faults = Faults{};
  state_->messageBoxAnswers.clear();
  state_->messageBoxes.clear();
  state_->fileDialogAnswers.clear();
  state_->fileDialogs.clear();
  state_->drawnTexts.clear();
}

}  // namespace varnolith::platform::headless
