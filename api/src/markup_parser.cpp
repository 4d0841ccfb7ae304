#include "markup_parser.hpp"

#include <libxml/parser.h>

#include <algorithm>
#include <mutex>

namespace orvale::api::detail {

std::optional<std::string_view> attributeValue(const MarkupAttributes& attributes, std::string_view name) {
  for (const auto& attribute : attributes)
    if (attribute.name == name) return attribute.value;
  return std::nullopt;
}

struct MarkupParser::State {
  MarkupHandler* handler = nullptr;
  xmlParserCtxtPtr context = nullptr;
  std::string pendingText;
  MarkupAttributes attributes;  // reused between elements
  bool failed = false;

  void flushText() {
    if (pendingText.empty()) return;
    handler->text(pendingText);
    pendingText.clear();
  }
};

namespace {

using State = MarkupParser::State;

std::string_view view(const xmlChar* text) { return text ? std::string_view(reinterpret_cast<const char*>(text)) : ""; }

State& stateOf(void* context) { return *static_cast<State*>(context); }

// Without entity substitution libxml2 hands an attribute value over with each "&" it decoded
// written back as "&#38;" (every other reference it decodes), so each "&#38;" stands for one "&".
std::string attributeText(std::string_view raw) {
  constexpr std::string_view kAmpersand = "&#38;";
  std::string value;
  value.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t at = raw.find(kAmpersand, i);
    value.append(raw.substr(i, std::min(at, raw.size()) - i));
    if (at == std::string_view::npos) break;
    value.push_back('&');
    i = at + kAmpersand.size();
  }
  return value;
}

void onElementStart(void* context, const xmlChar* name, const xmlChar** attributes) {
  State& state = stateOf(context);
  state.flushText();
  state.attributes.clear();
  for (const xmlChar** at = attributes; at && at[0]; at += 2)
    state.attributes.push_back({std::string(view(at[0])), attributeText(view(at[1]))});
  state.handler->elementStart(view(name), state.attributes);
}

void onElementEnd(void* context, const xmlChar* name) {
  State& state = stateOf(context);
  state.flushText();
  state.handler->elementEnd(view(name));
}

void onCharacters(void* context, const xmlChar* text, int length) {
  stateOf(context).pendingText.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

// A comment, CDATA section or processing instruction ends a text node; its own content is dropped.
void onOtherNode(void* context, const xmlChar*, const xmlChar*) { stateOf(context).flushText(); }
void onComment(void* context, const xmlChar*) { stateOf(context).flushText(); }
void onCDATA(void* context, const xmlChar*, int) { stateOf(context).flushText(); }

// Messages of a document that is not well-formed are not shown anywhere: the caller falls back.
void onMessage(void*, const char*, ...) {}

xmlSAXHandler makeHandler() {
  xmlSAXHandler sax{};
  // Not XML_SAX2_MAGIC: the first-generation callbacks report qualified names as written, without
  // namespace processing.
  sax.initialized = 1;
  sax.startElement = onElementStart;
  sax.endElement = onElementEnd;
  sax.characters = onCharacters;
  // The same callback, so libxml2 never sets white space aside as ignorable.
  sax.ignorableWhitespace = onCharacters;
  sax.cdataBlock = onCDATA;
  sax.comment = onComment;
  sax.processingInstruction = onOtherNode;
  sax.warning = onMessage;
  sax.error = onMessage;
  sax.fatalError = onMessage;
  return sax;
}

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

MarkupParser::MarkupParser(MarkupHandler& handler) : state_(std::make_unique<State>()) {
  initialiseOnce();
  state_->handler = &handler;
  xmlSAXHandler sax = makeHandler();
  state_->context = xmlCreatePushParserCtxt(&sax, state_.get(), nullptr, 0, nullptr);
  if (!state_->context) {
    state_->failed = true;
    return;
  }
  // No network, no DTD, no entity substitution, no recovery; the default limits on depth and
  // text size stay.
  xmlCtxtUseOptions(state_->context, XML_PARSE_NONET);
}

MarkupParser::~MarkupParser() {
  if (state_->context) xmlFreeParserCtxt(state_->context);
}

void MarkupParser::feed(std::string_view bytes) {
  // libxml2 moves the unread rest of its input buffer forward as it consumes it: pieces of
  // bounded size keep that work linear in the document's size.
  constexpr std::size_t kPiece = 64 * 1024;
  while (!state_->failed && !bytes.empty()) {
    const std::size_t size = std::min(bytes.size(), kPiece);
    if (xmlParseChunk(state_->context, bytes.data(), static_cast<int>(size), 0) != 0) state_->failed = true;
    bytes.remove_prefix(size);
  }
}

bool MarkupParser::finish() {
  if (!state_->failed && xmlParseChunk(state_->context, nullptr, 0, 1) != 0) state_->failed = true;
  if (state_->failed || !state_->context->wellFormed) return false;
  state_->flushText();
  return true;
}

bool parseMarkup(std::string_view document, MarkupHandler& handler) {
  MarkupParser parser(handler);
  parser.feed(document);
  return parser.finish();
}

}  // namespace orvale::api::detail
