// A small reader for the resource script: #define lines, one-line file resources,
// DIALOGEX blocks with STYLE, FONT and CONTROL lines. Anything else is skipped.
#include "frontend/tests/rc_templates.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/dialog.h"

namespace {

// One token of a script line. A PUNCT token is only ever a comma or a bar, and the '#' of #define
// stays part of its WORD.
struct Token {
  enum Kind { WORD, STRING, PUNCT } kind;  // identifier/number, quoted text, , or |
  std::string text;                        // its text, quotes removed and "" unescaped
};

// Splits one line into tokens. A // outside quotes ends the line, an unclosed string runs to the
// line's end, and a word stops at a space, comma, bar or quote. For example, CONTROL
// "A&ccept",1016,"Button",BS_PUSHBUTTON | WS_TABSTOP,210,114,55,15 gives the word CONTROL, one
// string, and words split by commas and a single bar.
std::vector<Token> Tokenize(const std::string& line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      break;
    } else if (c == '"') {
      std::string text;
      ++i;
      while (i < line.size()) {
        if (line[i] == '"') {
          // Two quotes in a row are one literal quote, not the end of the string.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += line[i++];
      }
      out.push_back({Token::STRING, text});
    } else if (c == ',' || c == '|') {
      out.push_back({Token::PUNCT, std::string(1, c)});
      ++i;
    } else {
      std::string word;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != ',' &&
             line[i] != '|' && line[i] != '"') {
        word += line[i++];
      }
      out.push_back({Token::WORD, word});
    }
  }
  return out;
}

// Splits tokens at commas into fields; each field keeps its own tokens.
std::vector<std::vector<Token>> Fields(const std::vector<Token>& tokens, size_t from) {
  // Starts with one field so tokens before the first comma have a home; a trailing or repeated
  // comma leaves an empty field, which callers catch by field count or an empty check.
  std::vector<std::vector<Token>> fields(1);
  for (size_t i = from; i < tokens.size(); ++i) {
    if (tokens[i].kind == Token::PUNCT && tokens[i].text == ",") {
      fields.emplace_back();
    } else {
      fields.back().push_back(tokens[i]);
    }
  }
  return fields;
}

// Turns a style field into names. Words that name a #define are replaced by that macro's words,
// which are expanded again; bars and strings are dropped, so WS_CHILD | WS_VISIBLE gives two
// names.
std::vector<std::string> StyleNames(const std::vector<Token>& field,
                                    const std::map<std::string, std::vector<Token>>& macros) {
  std::vector<std::string> names;
  for (const Token& t : field) {
    if (t.kind != Token::WORD) continue;
    auto macro = macros.find(t.text);
    if (macro != macros.end()) {
      for (const std::string& inner : StyleNames(macro->second, macros)) names.push_back(inner);
    } else {
      names.push_back(t.text);
    }
  }
  return names;
}

// A one-token field is read by strtol with base 0, so "-1" and 0x-prefixed hex work, and a lone
// non-numeric word reads as 0. A field of any other length gives -99999.
int32_t Number(const std::vector<Token>& field) {
  return field.size() == 1 ? static_cast<int32_t>(std::strtol(field[0].text.c_str(), nullptr, 0)) : -99999;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

bool RcControl::HasStyle(const std::string& name) const { return Contains(styles, name); }
bool RcDialog::HasStyle(const std::string& name) const { return Contains(styles, name); }

// Returns the first control with that id, or null; the id -1 can repeat within one dialog.
const RcControl* RcDialog::Find(int32_t control_id) const {
  for (const RcControl& c : controls) {
    if (c.id == control_id) return &c;
  }
  return nullptr;
}

// Keeps one open-dialog pointer. A DIALOGEX line opens a dialog, STYLE and FONT fill it, BEGIN
// opens its body, CONTROL lines in the body add controls, and END closes it. Other lines are
// skipped. The error holds only the latest bad line, and parsing continues after it.
RcScript ParseRcScript(const std::string& text) {
  RcScript script;
  std::map<std::string, std::vector<Token>> macros;
  std::istringstream in(text);
  std::string line;
  RcDialog* dialog = nullptr;
  bool in_body = false;
  while (std::getline(in, line)) {
    // Lines are split on LF, so the CR of a CRLF script is dropped here and reaches neither the
    // tokens nor the stored lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    script.lines.push_back(line);
    std::vector<Token> tokens = Tokenize(line);
    if (tokens.empty()) continue;
    const std::string& head = tokens[0].text;
    if (head == "#define" && tokens.size() >= 2) {
      // The macro body is the rest of the line, kept as tokens for StyleNames to expand later; a
      // repeated name replaces the earlier body.
      macros[tokens[1].text] = std::vector<Token>(tokens.begin() + 2, tokens.end());
    } else if (tokens.size() >= 3 && tokens[1].text == "DIALOGEX") {
      script.dialogs.push_back(RcDialog{});
      // The pointer is taken after push_back, and push_back happens only here, each time followed
      // by this assignment, so it never points into a reallocated vector.
      dialog = &script.dialogs.back();
      dialog->id = std::atoi(head.c_str());
      // For 101 DIALOGEX 0, 0, 271, 135 the fields after the keyword are x, y, width and height,
      // so width comes from the third field and height from the fourth.
      auto fields = Fields(tokens, 2);
      if (fields.size() != 4) script.error = "bad DIALOGEX line: " + line;
      if (fields.size() == 4) {
        dialog->width = Number(fields[2]);
        dialog->height = Number(fields[3]);
      }
      in_body = false;
    } else if (dialog != nullptr && head == "STYLE") {
      dialog->styles = StyleNames(std::vector<Token>(tokens.begin() + 1, tokens.end()), macros);
    } else if (dialog != nullptr && head == "FONT") {
      // FONT 8, "MS Sans Serif" gives two fields: the size, and the face taken from the second
      // field's first token.
      auto fields = Fields(tokens, 1);
      if (fields.size() == 2 && !fields[1].empty()) {
        dialog->font_size = Number(fields[0]);
        dialog->font_name = fields[1][0].text;
      }
    } else if (dialog != nullptr && head == "BEGIN") {
      in_body = true;
    } else if (dialog != nullptr && head == "END") {
      dialog = nullptr;
      in_body = false;
    } else if (dialog != nullptr && in_body && head == "CONTROL") {
      auto fields = Fields(tokens, 1);
      // A CONTROL line needs eight fields (text, id, class, styles, x, y, width, height), and its
      // text and class must be one token each.
      if (fields.size() != 8 || fields[0].size() != 1 || fields[2].size() != 1) {
        script.error = "bad CONTROL line: " + line;
        continue;
      }
      RcControl control;
      // An unquoted text such as 112 refers to a bitmap and is stored as "#112", which no quoted
      // text in the expected tables takes.
      control.text = fields[0][0].kind == Token::STRING ? fields[0][0].text : "#" + fields[0][0].text;
      control.id = Number(fields[1]);
      control.window_class = fields[2][0].text;
      control.styles = StyleNames(fields[3], macros);
      control.x = Number(fields[4]);
      control.y = Number(fields[5]);
      control.width = Number(fields[6]);
      control.height = Number(fields[7]);
      dialog->controls.push_back(control);
    } else if (dialog == nullptr && tokens.size() == 3 && tokens[2].kind == Token::STRING &&
               std::isdigit(static_cast<unsigned char>(head[0]))) {
      script.resources.push_back(RcResource{std::atoi(head.c_str()), tokens[1].text, tokens[2].text});
    }
  }
  return script;
}

// The environment variable wins over the compile-time fallback; with neither, the path is relative
// to the working directory.
std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("ZELNAR_SOURCE_DIR");
#if defined(ZELNAR_SOURCE_DIR_FALLBACK)
  if (root == nullptr) root = ZELNAR_SOURCE_DIR_FALLBACK;
#endif
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

RcScript LoadInstallerScript() {
  // Read in binary so the bytes reach the parser unchanged; if opening fails, a script with only
  // the error set is returned.
  std::ifstream file(SourcePath("resources/installer.rc"), std::ios::binary);
  if (!file) {
    RcScript missing;
    missing.error = "cannot read " + SourcePath("resources/installer.rc");
    return missing;
  }
  std::stringstream text;
  text << file.rdbuf();
  return ParseRcScript(text.str());
}

#if !defined(_WIN32)
void RegisterScriptTemplates(const RcScript& script) {
  for (const RcDialog& dialog : script.dialogs) {
    std::vector<ControlTemplate> controls;
    for (const RcControl& c : dialog.controls) {
      ControlKind kind = CONTROL_KIND_STATIC;
      if (c.window_class == "Edit") kind = CONTROL_KIND_EDIT;
      if (c.window_class == "msctls_progress32") kind = CONTROL_KIND_PROGRESS;
      if (c.window_class == "Button") kind = c.HasStyle("BS_AUTOCHECKBOX") ? CONTROL_KIND_CHECKBOX : CONTROL_KIND_BUTTON;
      controls.push_back(ControlTemplate{c.id, kind, c.text.c_str(), !c.HasStyle("WS_DISABLED"), c.HasStyle("WS_VISIBLE")});
    }
    RegisterPageTemplate(dialog.id, controls.data(), static_cast<int32_t>(controls.size()));
  }
}
#endif
