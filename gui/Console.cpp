// Consoles: output lines, the input line with history, clipboard and completion, and commands.
#include "gui/ConsolePrivate.h"

#include "Cursor.h"
#include "Font.h"
#include "GUIMgr.h"
#include "gui/GUIInternal.h"
#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

#include <SDL3/SDL_clipboard.h>
#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <cstdio>

namespace Tolvanex {

namespace {
// The general failure code: attachTo, setCmdParams and executeCmd return it, and the Return key
// prints the not-found text for any nonzero result of executeCmd, including a handler's own
// nonzero result.
constexpr int kRefused = -1;
// These are addCmdHandler's refusal codes, one per reason. It checks the empty name first, then
// these in the order listed.
constexpr int kEmptyDescription = -510;
constexpr int kHelpReserved = -509;
constexpr int kNullHandler = -508;
// render draws the input line only while WF_EVENTS is set and WF_READONLY is clear.
constexpr uint32_t kWindowFeatures = WF_FADING | WF_BGFIT | WF_EVENTS;
constexpr unsigned char kWindowColor[3] = { 0, 0, 200 };
constexpr unsigned char kBorderColor[3] = { 0, 0, 255 };
// update shows the caret while the clock's milliseconds within the current second are below this
// value: at 3,250 ms it is shown, at 3,700 ms it is hidden.
constexpr int kBlinkOnMs = 501;
constexpr const char* kTextNotFound = "Command not found, type 'help' for further information\n";

// These are the only names addCmdHandler registers without a handler. executeCmd sends them to
// GUIMgr::cmdCon, GUIMgr::cmdDw and CursorMgr::cmdCur.
bool isBuiltin(const string& name) { return name == "con" || name == "dw" || name == "cur"; }

// Runs of whitespace separate words and never yield an empty word: "  dw   list " gives {"dw",
// "list"}, and a blank line gives no words.
vector<string> splitWords(const string& line)
{
    vector<string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
        const size_t start = at;
        while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
        if (at > start)
            words.emplace_back(line.substr(start, at - start));
    }
    return words;
}

// An empty prefix matches every text, so Tab on an empty prompt offers every command. A prefix
// longer than the text never matches.
bool startsWith(const string& text, const string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Shortens the first string to what every string shares: {"dwarf", "dw", "dwell"} gives "dw". An
// empty list gives an empty prefix.
string commonPrefix(const vector<string>& all)
{
    if (all.empty())
        return string();
    string prefix = all.front();
    for (const string& each : all) {
        size_t n = 0;
        while (n < prefix.size() && n < each.size() && prefix[n] == each[n])
            ++n;
        prefix.resize(n);
    }
    return prefix;
}

} // namespace

// --- Private record ------------------------------------------------------------------------------

Console::PIMPL::~PIMPL() { delete base; }

// addCmdHandler refuses duplicate names, so at most one command matches.
int Console::PIMPL::setCmdParams(const string& command, const vector<sParamInfo>& list)
{
    for (sCmd& cmd : commands) {
        if (cmd.name == command) {
            cmd.params = list;
            return 0;
        }
    }
    return kRefused;
}

// Text is cut at each line feed. While lineOpen is 0 the next piece is appended to the last output
// line; while it is 1 the piece starts a new line. With output ending "abc" and lineOpen 0,
// feeding "de\nfg" makes "abcde", then a new line "fg", with lineOpen back to 0. The loop runs
// once more past the last line feed, and an empty remainder adds nothing.
void Console::PIMPL::feed(const char* text, size_t length)
{
    size_t start = 0;
    while (start <= length) {
        const char* end = static_cast<const char*>(memchr(text + start, '\n', length - start));
        const size_t pieceEnd = end ? size_t(end - text) : length;
        const size_t pieceLength = pieceEnd - start;
        // A lone line feed after an open line only closes that line; after a closed line it adds
        // an empty line.
        if (end || pieceLength > 0) {
            if (lineOpen == 0 && !output.empty())
                output.back().append(text + start, pieceLength);
            else
                output.emplace_back(text + start, pieceLength);
            lineOpen = end ? 1 : 0;
        }
        if (!end)
            break;
        start = pieceEnd + 1;
    }
    // Drops the oldest lines first: 1003 lines lose the first 3.
    if (output.size() > kConsoleMaxOutputLines)
        output.erase(output.begin(), output.begin() + ptrdiff_t(output.size() - kConsoleMaxOutputLines));
}

// The next Tab then builds a fresh candidate list instead of cycling through the old one.
void Console::PIMPL::resetCompletion()
{
    candidates.clear();
    completionBase.clear();
    candidateIndex = -1;
}

// With lineOpen 0, the first printed text continues the empty second line rather than starting a
// third.
void Console::PIMPL::clearOutput()
{
    output.clear();
    output.push_back(name);
    output.emplace_back();
    lineOpen = 0;
}

// Duplicates are kept; the 201st entry pushes out the oldest one.
void Console::PIMPL::addHistory(const string& line)
{
    history.push_back(line);
    if (history.size() > kConsoleMaxHistory)
        history.erase(history.begin());
}

// Byte 0 of the input is the '>' prompt and is left out of what is completed. Without a space,
// command names and "help" are completed. After "command " the command's registered parameter
// names are completed. After "command param " the usage of that parameter is printed. A repeated
// Tab whose prefix is the last base, or one of the candidates, cycles through them: with "con" and
// "cur" registered, ">c" lists both, the next Tab gives ">con", and the one after gives ">cur".
void Console::PIMPL::complete(Console& console)
{
    const string typed = input.substr(1);
    const size_t space = typed.find(' ');
    string command;
    string prefix = typed;
    const vector<sParamInfo>* params = nullptr;
    if (space != string::npos) {
        command = typed.substr(0, space);
        prefix = typed.substr(space + 1);
        for (const sCmd& cmd : commands) {
            if (cmd.name == command)
                params = &cmd.params;
        }
        // A command that is unknown or has no parameters offers nothing, only a fresh output line.
        if (!params || params->empty()) {
            console.print("\n");
            return;
        }
        const size_t second = prefix.find(' ');
        if (second != string::npos) {
            const string param = prefix.substr(0, second);
            for (const sParamInfo& p : *params) {
                if (p.name != param)
                    continue;
                console.print("\n");
                if (p.usage.empty())
                    console.print(" %s %s - No additional parameters\n", command.c_str(), p.name.c_str());
                else
                    console.print(" %s\n", p.usage.c_str());
            }
            return;
        }
    }
    // When a parameter is being completed, the command and its space stay in front of the chosen
    // text.
    const string lead = params ? ">" + command + " " : ">";
    auto put = [&](const string& text) {
        input = lead + text;
        caret = int(input.size());
    };
    if (!candidates.empty()
        && (prefix == completionBase || std::find(candidates.begin(), candidates.end(), prefix) != candidates.end())) {
        candidateIndex = (candidateIndex + 1) % int(candidates.size());
        console.print("\n");
        put(candidates[size_t(candidateIndex)]);
        return;
    }
    completionBase = prefix;
    candidateIndex = -1;
    candidates.clear();
    if (params) {
        for (const sParamInfo& p : *params) {
            if (startsWith(p.name, prefix))
                candidates.push_back(p.name);
        }
    } else {
        for (const sCmd& cmd : commands) {
            if (startsWith(cmd.name, prefix))
                candidates.push_back(cmd.name);
        }
        if (startsWith("help", prefix))
            candidates.emplace_back("help");
        // Only command names are sorted, with "help" among them; parameter candidates keep their
        // registered order.
        std::sort(candidates.begin(), candidates.end());
    }
    if (candidates.empty()) {
        console.print("\n");
    } else if (candidates.size() == 1) {
        // A single match is written into the input and the state is reset, so a further Tab
        // searches again and finds the same name alone.
        console.print("\n");
        put(candidates.front());
        resetCompletion();
    } else {
        console.print("\n \n");
        for (const string& each : candidates)
            console.print("  %s\n", each.c_str());
        const string common = commonPrefix(candidates);
        // The input grows only when the candidates share more than what was typed.
        if (common.size() > prefix.size())
            put(common);
    }
}

// --- Console -------------------------------------------------------------------------------------

Console::Console(unsigned id, const string& name)
    : m_priv(new (std::nothrow) PIMPL(id, name))
{
    if (!m_priv)
        Internal::fatalError("Out of memory for Console allocation.");
    PIMPL& c = *m_priv;
    c.nullEvent.type = kNullEventType;
    c.base = GUIInternal::makeWindow(
        id, name, "Out of memory for Console BaseWidget allocation.", kWindowFeatures, kWindowColor, kBorderColor);
    // The output starts with the console's name on its first line.
    c.clearOutput();
}

Console::~Console() { delete m_priv; }

const string& Console::getName() const { return m_priv->name; }
uint32_t Console::getID() const { return m_priv->id; }
Widget* Console::baseWidget() const { return m_priv->base; }

// If the screen is not attachable, the earlier screen stays in place.
int Console::attachTo(int screen)
{
    if (!GUIInternal::isScreenAttachable(screen))
        return kRefused;
    m_priv->screen = screen;
    return 0;
}

int Console::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int code = vPrint(format, args);
    va_end(args);
    return code;
}

// The text is first measured on a copy of the argument list, because one pass uses up a va_list.
// The second pass writes into a buffer one byte larger to hold the terminator, which feed does not
// receive. A disabled console, a null format, an empty result or a formatting error prints
// nothing. Every path returns 0.
int Console::vPrint(const char* format, va_list args)
{
    PIMPL& c = *m_priv;
    if (c.base->status() == WST_DISABLED || !format)
        return 0;
    va_list measure;
    va_copy(measure, args);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return 0;
    string text(size_t(length) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, args);
    c.feed(text.data(), size_t(length));
    return 0;
}

// After each insertion the list is sorted by name, so help, completion and info show commands in
// byte order. "help" is refused because executeCmd answers it before looking anything up.
int Console::addCmdHandler(const string& name, const string& description, ConsoleHandler handler)
{
    PIMPL& c = *m_priv;
    if (name.empty())
        return RC_BAD_NAME;
    if (description.empty())
        return kEmptyDescription;
    if (name == "help")
        return kHelpReserved;
    if (!handler && !isBuiltin(name))
        return kNullHandler;
    for (const PIMPL::sCmd& cmd : c.commands) {
        if (cmd.name == name)
            return RC_NAME_IN_USE;
    }
    c.commands.push_back({ name, description, handler, {} });
    std::sort(c.commands.begin(), c.commands.end(),
        [](const PIMPL::sCmd& a, const PIMPL::sCmd& b) { return a.name < b.name; });
    return 0;
}

// The handler receives the whole word list, with the command name at index 0. "help" followed by
// further words still lists every command. A disabled console returns 0 without running anything;
// an empty line or an unknown first word returns kRefused.
int Console::executeCmd(const string& line)
{
    PIMPL& c = *m_priv;
    if (c.base->status() == WST_DISABLED)
        return 0;
    vector<string> words = splitWords(line);
    if (words.empty())
        return kRefused;
    if (words.front() == "help") {
        for (const PIMPL::sCmd& cmd : c.commands)
            print(" %s - %s\n", cmd.name.c_str(), cmd.description.c_str());
        print(" help - List all registered commands\n");
        return 0;
    }
    const PIMPL::sCmd* found = nullptr;
    for (const PIMPL::sCmd& cmd : c.commands) {
        if (cmd.name == words.front())
            found = &cmd;
    }
    if (!found)
        return kRefused;
    GUIMgr* gui = GUIInternal::gui();
    // A handler may close this very console: it is destroyed once the command has returned.
    GUIMgrPrivate::WalkGuard guard(gui);
    // A registered handler wins even for a built-in name; only entries without a handler reach the
    // GUI or cursor managers.
    if (found->handler)
        return found->handler(&words, this);
    if (!gui)
        return kRefused;
    if (found->name == "con")
        return gui->cmdCon(&words, this);
    if (found->name == "dw")
        return gui->cmdDw(&words, this);
    CursorMgr* cursors = GUIInternal::cursors();
    return cursors ? cursors->cmdCur(&words, this) : kRefused;
}

// Only the WUR_OVER and WUR_PRESSED bits of the window's result are passed on, with WUR_INPUT_USED
// added once the console takes the event. Typing is accepted only while the window is hovered or
// pressed and not read-only.
int Console::update(SDL_Event* event, int avail)
{
    PIMPL& c = *m_priv;
    Widget& window = *c.base;
    const GUIInternal::WindowPass pass = GUIInternal::routeToWindow(window, c.screen, event, c.nullEvent, avail);
    if (!pass.routed)
        return pass.result;
    event = pass.event;
    const int windowResult = pass.result;
    const int bits = windowResult == kRefused ? 0 : windowResult & (WUR_OVER | WUR_PRESSED);
    if (windowResult != kRefused && (windowResult & WUR_NO_EVENTS))
        return bits;
    // The blink is computed here, so it changes only while update is being called.
    c.caretShown = GUIInternal::ticksMs() % 1000 < uint64_t(kBlinkOnMs) ? 1 : 0;
    const int state = window.getState();
    if ((state != WS_HOVERED && state != WS_PRESSED) || (window.getFeatures() & WF_READONLY))
        return bits;

    if (event->type == SDL_EVENT_TEXT_INPUT) {
        const char* text = event->text.text;
        // Text starting with a backquote is dropped, yet the event is still reported as used.
        if (text && text[0] != '`') {
            // The caret moves past everything inserted, so a multi-byte character stays whole.
            const string inserted(text);
            c.input.insert(size_t(c.caret), inserted);
            c.caret += int(inserted.size());
            c.resetCompletion();
        }
        return bits | WUR_INPUT_USED;
    }
    // Every other event that reaches this point is also reported as used.
    if (event->type != SDL_EVENT_KEY_DOWN)
        return bits | WUR_INPUT_USED;

    const bool ctrl = SDL_GetModState() & (SDL_KMOD_LCTRL | SDL_KMOD_RCTRL);
    const int end = int(c.input.size());
    switch (event->key.key) {
    case SDLK_BACKSPACE:
        // caret > 1 keeps the '>' at byte 0 from being erased; the erased length covers the whole
        // character before the caret.
        if (end > 1 && c.caret > 1) {
            const size_t n = GUIInternal::previousCharLength(c.input, size_t(c.caret));
            c.input.erase(size_t(c.caret) - n, n);
            c.caret -= int(n);
        }
        c.resetCompletion();
        break;
    case SDLK_DELETE:
        if (end > 1 && c.caret < end)
            c.input.erase(size_t(c.caret), GUIInternal::nextCharLength(c.input, size_t(c.caret)));
        c.resetCompletion();
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        // end > 1 means something follows the prompt. The input is reset before the command runs,
        // and the line is echoed first so that the command's output follows it.
        if (end > 1) {
            const string line = c.input.substr(1);
            c.input = ">";
            c.caret = 1;
            c.historyIndex = 0;
            c.resetCompletion();
            print("%s\n", line.c_str());
            c.addHistory(line);
            if (executeCmd(line) != 0)
                print("%s", kTextNotFound);
        }
        break;
    case SDLK_HOME:
        c.caret = 1;
        break;
    case SDLK_END:
        c.caret = end;
        break;
    case SDLK_RIGHT:
        c.caret = std::min(c.caret + 1, end);
        break;
    case SDLK_LEFT:
        c.caret = std::max(c.caret - 1, 1);
        break;
    // historyIndex counts back from the newest entry, with 0 meaning the fresh prompt. With
    // history {a, b, c}: Up gives ">c", Up again gives ">b", Down gives ">c", and Down again gives
    // ">".
    case SDLK_UP:
        if (c.historyIndex < int(c.history.size())) {
            ++c.historyIndex;
            c.input = ">" + c.history[c.history.size() - size_t(c.historyIndex)];
            c.caret = int(c.input.size());
        }
        c.resetCompletion();
        break;
    case SDLK_DOWN:
        if (c.historyIndex >= 1) {
            --c.historyIndex;
            c.input = c.historyIndex == 0 ? string(">") : ">" + c.history[c.history.size() - size_t(c.historyIndex)];
            c.caret = int(c.input.size());
        }
        c.resetCompletion();
        break;
    case SDLK_C:
        // The prompt byte is not copied.
        if (ctrl)
            SDL_SetClipboardText(c.input.substr(1).c_str());
        break;
    case SDLK_V:
        if (ctrl) {
            if (char* clip = SDL_GetClipboardText()) {
                string pasted(clip);
                SDL_free(clip);
                // One input line: a pasted line feed would split what the console runs.
                std::replace(pasted.begin(), pasted.end(), '\n', ' ');
                c.input.insert(size_t(c.caret), pasted);
                // The caret goes to the end of the whole line, not just past the pasted text.
                c.caret = int(c.input.size());
            }
            c.resetCompletion();
        }
        break;
    case SDLK_TAB:
        c.complete(*this);
        break;
    default:
        break;
    }
    return bits | WUR_INPUT_USED;
}

int Console::render()
{
    PIMPL& c = *m_priv;
    GUIInternal::WindowDraw draw(*c.base, c.screen);
    if (!draw.ready())
        return draw.result();
    Font& font = draw.font();
    const uint32_t features = c.base->getFeatures();
    const SDL_Rect area = draw.clipLines(0);
    const int lineH = font.getHeight();
    const int inputTop = area.y + area.h - lineH;
    const bool withInput = (features & WF_EVENTS) && !(features & WF_READONLY);
    if (withInput) {
        font.setPosition(Position { float(area.x), 0 }, Position { float(inputTop), 0 });
        font.render(c.input, c.caretShown, c.caret, c.screen);
    }
    int top = inputTop - lineH / 2 - (withInput ? lineH : 0);
    if (top > area.y - lineH) {
        for (auto line = c.output.rbegin(); line != c.output.rend(); ++line) {
            font.setPosition(Position { float(area.x), 0 }, Position { float(top), 0 });
            font.render(*line, 0, -1, c.screen);
            if (top <= area.y)
                break;
            top -= lineH;
        }
    }
    return 0;
}

// Commands are listed in their sorted order with "help" last; the argument is not used.
bool Console::info(int)
{
    const PIMPL& c = *m_priv;
    string list = "Commands: ";
    for (const PIMPL::sCmd& cmd : c.commands)
        list += "'" + cmd.name + "' ";
    list += "'help'\n";
    return GUIInternal::windowInfo("- Console id %#6x '%s': \n", c.id, c.name, list, *c.base);
}

} // namespace Tolvanex
