/*
 * Builds each ZoteroLocalError case: every factory pairs the raw text, kept as detail(), with a
 * finished sentence for the user. The sentence goes through withoutNUL() in the constructor, so
 * what() can hand out its C string without the text stopping early.
 */
#include "orvale/zotero/errors.hpp"

namespace orvale::zotero {

namespace {

// what() hands out a C string: a NUL from a file name would end the sentence early.
std::string withoutNUL(std::string text) {
  // Each NUL becomes the multi-byte replacement character, so the output may outgrow the reserved
  // size; the reservation only covers the common case.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0')
      out += "\uFFFD";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

// Only the description is filtered; detail keeps the caller's text byte for byte, NULs included.
ZoteroLocalError::ZoteroLocalError(Case kind, int status, std::string detail, std::string description)
    : kind_(kind), status_(status), detail_(std::move(detail)), description_(withoutNUL(std::move(description))) {}

// The http case carries no detail. Example: status 403 reads "Zotero answered 403 when Orvale
// asked for the library.", and a download with no HTTP reply reads "answered 0".
ZoteroLocalError ZoteroLocalError::http(int status) {
  return {Case::http, status, "", "Zotero answered " + std::to_string(status) + " when Orvale asked for the library."};
}

ZoteroLocalError ZoteroLocalError::transport(std::string text) {
  std::string sentence = "Orvale couldn't reach Zotero on this computer: " + text + ".";
  return {Case::transport, 0, std::move(text), std::move(sentence)};
}

ZoteroLocalError ZoteroLocalError::decoding(std::string what) {
  std::string sentence = "Orvale couldn't read Zotero's answer for " + what + ".";
  return {Case::decoding, 0, std::move(what), std::move(sentence)};
}

ZoteroLocalError ZoteroLocalError::fileSystem(std::string text) {
  std::string sentence = "Orvale couldn't prepare this attachment's files on this computer: " + text + ".";
  return {Case::fileSystem, 0, std::move(text), std::move(sentence)};
}

// missingFile and emptyFile open their sentence with the attachment's name and also keep that name
// as the detail.
ZoteroLocalError ZoteroLocalError::missingFile(std::string name) {
  std::string sentence = name + " is listed in Zotero, but its file is not on this computer.";
  return {Case::missingFile, 0, std::move(name), std::move(sentence)};
}

ZoteroLocalError ZoteroLocalError::emptyFile(std::string name) {
  std::string sentence = name + " is empty on disk \u2014 Zotero may not have finished downloading it.";
  return {Case::emptyFile, 0, std::move(name), std::move(sentence)};
}

}  // namespace orvale::zotero
