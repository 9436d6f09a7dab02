/*
 * Holds the whole command-line help as one text and answers questions about it by scanning that
 * text, so the help shown and the usage lines in an error cannot differ. One scan goes line by
 * line and copies the forms of a given command; another looks through part of a form for a given
 * word. Both split text at white space and treat "|" inside a piece as a choice between words. The
 * text is constant and the scans keep no state between calls, so they need no set-up or order.
 */
#include "cli/shell/usage_text.hpp"

#include <cstddef>

namespace velmor::cli {

namespace {

// The layout is load-bearing: usage_lines_of finds forms by their 7-character lead and
// "velmor ", and continuations by their 8 leading spaces.
constexpr std::string_view kUsageText =
    R"USAGE(usage: velmor run <pipeline.toml> [--input <file>] [--json [--frames]] [--follow [n]] [--author]
                 [--publish] [--state <file>] [--variant <id>]
                 [--online] [--links <file>] [--cameras-on <target>]
       velmor preview <pipeline> [<node>[.<port>]] [--width n] [--json] [-o <file>]
                      [--crop x,y,w,h] [--cameras-on <target>]
       velmor preview --kept <name> [--crop x,y,w,h] [--width n] [--json] [-o <file>]
       velmor locate <pipeline> <node>[.<port>] [--min-area n] [--json]
       velmor validate <pipeline.toml> [--verbose] [--json]
       velmor resolve <pipeline.toml>
       velmor counters [--reset [<name>]] [--state <file>]
       velmor types [--pipeline <path>] [--json]
       velmor describe <type> [--pipeline <path>] [--json]
       velmor describe --bundle [<pipeline>] [--out <file>]   (Markdown to paste into a chat)
       velmor audit [<type>] [--pipeline <path>] [--json]
       velmor ports <pipeline.toml> <node> [--json]
       velmor graph <pipeline.toml> [--json]
       velmor source [pipeline.toml] [--write]
       velmor comments [pipeline.toml] [node] [--json | --set <words>]
       velmor layout [pipeline.toml] [--set <node>=<x>,<y>]... [--route <from>[.<branch>] <x>,<y>...]...
                     [--unroute <from>[.<branch>]]... [--clear] [--json]
       velmor draft <pipeline.toml> [--save | --discard | --status] [--json]
       velmor draft <pipeline.toml> --save-as <name> [--at <folder>] [--json]
       velmor pipelines [<dir>] [--json]
       velmor examples [<dir> | --library] [--pictures] [--json]
       velmor examples publish <dir> -o <store> [--json]
       velmor examples get <id> [--json]
       velmor browse [<dir>] [--in <pipeline>] [--new <name>] [--json]
       velmor results [pipeline.toml] [--json]
       velmor show <pipeline.toml> <node>.<port>
       velmor explain <pipeline.toml> <node>
       velmor fmt <pipeline.toml>... [--check]
       velmor add <pipeline.toml> <id> <type> [--next <node>] [--set path=value]...
       velmor connect <pipeline.toml> <from> <to> [--branch <name>]
       velmor connect <pipeline.toml> --start <to>
       velmor disconnect <pipeline.toml> <from> [--branch <name>]
       velmor set <pipeline.toml> <node> <param.path> <value>
       velmor unset <pipeline.toml> <node> <param.path>
       velmor outputs <pipeline.toml> <node> [--set <name>... | --all] [--json]
       velmor rename <pipeline.toml> <old> <new>
       velmor rm <pipeline.toml> <id>
       velmor disable|enable <pipeline.toml> <id>
       velmor trace <pipeline.toml> <node>
       velmor check <pipeline> <node> <setting> [<expression>] [--json]
       velmor expression [--json]          (every operator and function an expression can use)
       velmor diff <a.toml> <b.toml>
       velmor new <name> [--at <folder>]
       velmor new --default-location     (the folder the editor offers for a new inspection)
       velmor lock [pipeline]
       velmor sign [pipeline] [--json]     (pipeline.lock, signed with this desk's key)
       velmor pack <pipeline> -o <file> [--with-source]
       velmor unpack <file> [<dir>] [--replace]
       velmor push|deploy <pipeline> <target-dir>
       velmor activate <target>          (a folder, or a machine reached through its agent)
       velmor rollback <target-dir>
       velmor status <target-dir> [--against <pipeline>] [--json]
       velmor stop|start <target> [--json]   (the line on a machine reached through its agent)
       velmor replay <pipeline> <frames-dir> [--json]
       velmor tune <pipeline> <node>.<param> <v1,v2,...> [--metric <node>.<port>]
       velmor bench <pipeline> [--frames n] [--json]
       velmor watch <target> [--frames n] [--publish] [--state <file>]
       velmor serve [--port n] [--bind addr] [--allow-remote] [--token t | --token-file f]
                    [--dir path] [--tray]   (the token may also come in VELMOR_SERVE_TOKEN;
                    --token shows it in the process list, --token-file and the variable do not)
       velmor mcp [--dir path]            (MCP over stdio, for chat hosts with no shell)
       velmor mcp --config claude-desktop|cursor|vscode|windsurf|gemini|codex [--write]
       velmor mcp --skill <out-dir>       (writes <out-dir>/velmor/SKILL.md: https://claude.ai, Codex)
       velmor assist [<prompt>] [--backend claude|codex] [--pipeline <p>] [--resume <id>]
                     [--model <name>] [--effort low|medium|high|xhigh|max] [--max-turns n]
                     [--fast] [--image <file>] [--allow-pixels] [--with-mcp] [--restricted]
                     [--approve <command>] [--json]
       velmor assist --check [--backend claude|codex] [--json]
       velmor assist --setup login [--backend claude|codex] [--print-command]
       velmor assist --skills [--pipeline <p>] [--json]
       velmor operator [list | set <node>.<param> <value> | reset <node>.<param>]
       velmor variable <pipeline> [ls | get <name> | set <name> <value> | reset [<name>]]
                       [--state <file>]
       velmor variable <pipeline> declare <name> [--type float|int|bool|string]
                       [--initial <value>] [--persistent true|false]
       velmor variable <pipeline> undeclare <name>
       velmor variant [list | show <id> | select <id> | diff <a> <b>] [<pipeline>]
       velmor target|dataset|camera add|ls|rm ...
       velmor dataset show <folder> | label <folder> <capture> <class>
       velmor target here [<name>]
       velmor target pair <name> <host>[:port] --user <account> [--port 22] [--password-stdin]
                          [--json]
       velmor target version <target> [--json]
       velmor target clock <target> [--set] [--json]
       velmor target update <target> [--user <account>] [--port 22] [--password-stdin]
                            [--wait <seconds>] [--json]
       velmor target pull <target> [<folder>] [--slot a|b] [--json]
       velmor target scan [<address>[/n]... | --on <network>] [--port n] [--ssh-port n] [--json]
       velmor target networks [--json]
       velmor target screen <name>
       velmor target trust|desks <target> [--json]
       velmor target forget-desk <target> <desk> [--json]
       velmor target ls [--json]
       velmor target install <name> <host> --user <account> [--port 22] [--binary <file>]
                             [--agent-port 7374] [--password-stdin]
       velmor target firewall <target> allow|remove <tcp|udp>/<port> --in|--out [--for <link>]
                              [--user <account>] [--port 22] [--password-stdin] [--json]
       velmor target firewall <target> list [--user <account>] [--json]
       velmor camera scan [--json] [--on <target>]
       velmor camera info <name|ip> [--json] [--on <target>]
       velmor camera try <name|ip> <Feature>=<value>... | <Command>... [--on <target>]
       velmor camera grab <name|ip> [--width n] [--crop x,y,w,h] [--measure] [--json] [-o <file>]
       velmor camera trigger <name|ip> [--width n] [--timeout-ms n] [--json [--full]]
       velmor camera save <name|ip> <dir> [--timeout-ms n] [--json] [--on <target>]
       velmor camera tune <name|ip> --goal exposure|low-noise [--crop x,y,w,h] [--target 0.5|highest]
                          [--clip 0.001] [--max-exposure us] [--max-gain g] [--mains 50|60]
                          [--gain-feature <key>] [--keep <pipeline> [--node <id>]] [--json]
                          [--on <target>]
       velmor camera tune <name|ip> --score <expression> --in <pipeline> [--max-exposure us]
                          [--mains 50|60] [--frames n] [--keep <pipeline> [--node <id>]] [--json]
       velmor camera tune <name|ip> --goal edge|match|read-rate --in <pipeline> [--frames n] ...
       velmor camera tune <name|ip> --goal repeatability --score <expression> --in <pipeline>
                          [--frames n] ...
       velmor camera tune <name|ip> --goal separation --score <expression> --in <pipeline>
                          --part good|bad [--frames n] [--reset] ...
       velmor camera tune <name|ip> --goal link [--frames n] [--keep]
       velmor camera tune <name|ip> --goal frame-rate --crop x,y,w,h [--fps n] [--frames n]
                          [--keep <pipeline> [--node <id>]]
       velmor camera tune <name|ip> --goal white-balance --crop x,y,w,h
                          [--keep <pipeline> [--node <id>]]
       velmor camera force-ip <ip|serial> <new-ip> [--keep] [--gateway <ip>] [--json]
       velmor camera doctor <name|ip> [--fix] [--json] [--on <target>]
       velmor support send --category question|bug|feature (--message <text> | --message-stdin)
                           [--attach <file>]... [--json]
       velmor support about [--json]
       velmor terms [--accept] [--json]    (the terms of use, and whether this computer accepted them)
       velmor comms [links | check <link> | symbols <link> [--filter t] | read <link> <address>]
                    [--json] [--links <file>] [--on <target>]
       velmor comms add <name> <protocol> [key=value]... | rm <name>
       velmor comms write <link> <address> <value> [--on <target>]
       velmor comms status <pipeline> [--after <link>=<phase>]... [--json]
       velmor comms fire <pipeline> [field=value]... [--json]
       velmor comms test <target> [--link <name>] [--json]   (the vision controller's half)
       velmor comms fake <pipeline> [--port n] [--add]
       velmor comms export|code <pipeline> [--protocol p]   (for the PLC programmer)
       velmor comms local <host> | words <link> <register> [<protocol> key=value...]
       velmor node new <pipeline> <publisher/name>
       velmor node build|check <node folder> [--json]
       velmor node try <node folder> <picture> [--set key=value]... [--settings <toml>]
                       [--mm-per-px n] [--width n] [--relative-to <pipeline>]
                       [--save <case> [--note text]] [--json]
       velmor node ls <pipeline> [--checks] [--json]
       velmor node rename <pipeline> <node folder> <publisher/name> | rm <pipeline> <node folder>
       velmor node export <node folder> [-o <file>] | import <pipeline> <file>
       velmor node cases <node folder> [--relative-to <pipeline>] [--json]
       velmor node case rm <node folder> <name> [--json]
       velmor node bench <node folder> [--picture <file> | --case <name>] [--relative-to <pipeline>]
                         [--answer] [--json]
       velmor node keep <node folder> <case> [--note text] [--json]
       velmor node open <node folder>
       velmor node source <node folder> <file> [--write | --check] [--draft] [--json]
       velmor node toolchain [--install] [--json]
       velmor node lib add <node folder> <library>[@<version>] [--features a,b] [--no-default-features]
                           [--allow-build-code] [--json]
       velmor node lib rm <node folder> <library> [--json]
       velmor node lib ls <node folder> [--json]
       velmor node lib info <library>[@<version>] [--features a,b] [--no-default-features] [--json]
       velmor node lib search <words>... [--json]
       velmor gym new <pipeline> <name> --task classify|segment|detect|anomaly [--class <name>]...
                      [--region x,y,width,height] [--bands 1|3] [--shrink n]
       velmor gym ls <pipeline> [--json]
       velmor gym add <gym> <picture or folder>... [--label <class>] [--source <where>]
       velmor gym add <gym> --from <pipeline> --node <id> [--label <class>]
       velmor gym sources <pipeline> <gym> [--json]
       velmor gym label <gym> <capture> (<class> | --nothing | --clear | --stdin)
       velmor gym show <gym> <capture> [--width w] [--window x,y,w,h] [--json]
       velmor gym health|export <gym> [--json]
       velmor gym train <gym> [--epochs n] [--hold-out share] [--seed n] [--batch n] [--lr rate]
                        [--flip] [--no-light] [--from-scratch] [--json]
       velmor gym runs <gym> [--json]
       velmor gym eval <run folder> [--threshold t] [--all | --on <gym> | --last] [--json]
       velmor gym use <run folder> --node <id> [--threshold t] [--pipeline <file>] [--check] [--json]
       velmor gym rename <gym> <name>
       velmor gym rm <gym>
       velmor gym region <gym> x,y,width,height [--shrink n] [--draft]
       velmor gym pack <gym> -o <file> [--json]
       velmor gym unpack <file> <pipeline> [--name <name>] [--json]
       velmor gym node <pipeline> <id> [--json]
       velmor gym toolchain [--install] [--json]
       velmor hmi kinds [--json]
       velmor hmi ls <pipeline> [--json]
       velmor hmi state <pipeline>
       velmor hmi new <pipeline> <name> [--title t] [--rows n] [--theme dark|light]
       velmor hmi show <pipeline> <view>
       velmor hmi delete <pipeline> <view>
       velmor hmi validate <pipeline> [<view>] [--json]
       velmor hmi add <pipeline> <view> <id> <kind> [--at col,row,w,h] [--bind ref]
                      [--set key=value]...
       velmor hmi rm <pipeline> <view> <id>
       velmor hmi move <pipeline> <view> <id> col,row,w,h
       velmor hmi set|unset <pipeline> <view> <id> <key> [<value>]
       velmor hmi candidates <pipeline> <kind> [--json]
       velmor hmi logo [set <file> | rm] <pipeline>
       velmor hmi watch <pipeline> [--view <name>] [--once | --frames n] --json
       velmor agent [--bind addr] [--port n] [--line <deploy target>]
       velmor agent --service [--home <folder>] [--port n]   (the agent itself, on the line PC)
       velmor agent ls | forget <name> | hmi-url
       velmor agent install [--port n]   (as administrator, on the computer with the cameras)
       velmor model hash|info <file>
       velmor model cut <pipeline> --from <node>.<port> --region <toml> -o <file>
                        [--mask <file>]
       velmor calibrate <picture> (--checkerboard <cols>x<rows> --square <mm> | --spacing <mm>
                        --dot-diameter <px> [--smoothness n] [--detail n]) [--unwarp]
                        [--max-residual <mm>] [--note <text>] (-o <file> | --dry-run) [--json]
       velmor calibrate --mm-per-px <mm> -o <file> | --robot <table> [--model affine|projective]
                        [--max-residual <mm>] -o <file>   (each form takes [--note <text>])
       velmor licenses
       velmor docs search <words>... [--area <area>] [--limit n] [--json] | show <page> | list [--json]
                   | export <folder>
       velmor --version [--json]

A pipeline argument may be the directory or the pipeline.toml inside it; with
none, the nearest ancestor holding one is used.

  --links <file>    links to the line, for a trigger and Send results (VELMOR_LINKS);
                    otherwise links.toml beside cameras.toml
  --online          wait for the line's trigger and answer it; without it a run
                    talks to nobody
  --state <file>    cross-frame state: counters that survive a deploy (VELMOR_STATE)
  --author          tuning, not running: counters and tallies do not accumulate)USAGE";

// Seven spaces, as wide as "usage: ", so the second and later forms of a result line up under the
// first. The scan has the same width written as the number 7, so the two must change together.
constexpr std::string_view kLead = "       ";
// Also seven characters, which puts the command word at offset 14 of a form line. The space at its
// end is part of the mark: a longer word that merely starts with the same letters does not match.
constexpr std::string_view kFormMark = "velmor ";

// A fixed set of six characters, independent of the locale. A plain char can be compared here even
// when it is negative, which std::isspace would not allow without a conversion.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Calls `visit` with each piece of `text` between runs of white space.
template <typename F>
void for_each_piece(std::string_view text, F&& visit) {
  // Each round first skips white space and then runs to the end of the next piece, so i only moves
  // forward. The pieces are views into `text` and stay valid just as long as its characters do.
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // White space at the end of the text leaves start equal to i, and no empty piece is reported.
    // For "a b " the third round starts and stops at 4, the size, and the loop ends.
    if (i > start) {
      // A true answer from `visit` stops the walk. One caller uses this to take the first piece
      // alone, another to stop at the first match.
      if (visit(text.substr(start, i - start))) return;
    }
  }
}

// True when one of the "|"-separated alternatives of `token` equals `word`.
bool alternative_equals(std::string_view token, std::string_view word) {
  // For "push|deploy" the first round compares "push" (start 0, bar 4) and the second "deploy"
  // (start 5, no further bar). Whole alternatives are compared, so "set" does not match "unset". A
  // token that is just "|" splits into two empty alternatives, which no non-empty word equals.
  std::size_t start = 0;
  while (true) {
    std::size_t bar = token.find('|', start);
    std::string_view alternative =
        token.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (alternative == word) return true;
    // Tested after the comparison, because the piece behind the last bar, or a token without a
    // bar, still has to be compared.
    if (bar == std::string_view::npos) return false;
    // At most the size of the token, when the bar is its last character; substr accepts that
    // position and gives an empty alternative.
    start = bar + 1;
  }
}

// Angle brackets are left out on purpose of the match: a placeholder such as "<name>" keeps them,
// so the typed word "name" is not mistaken for a word the form spells out.
bool is_bracket(char c) {
  return c == '[' || c == ']' || c == '(' || c == ')';
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run. The text has no line
// feed at its end; a caller that wants one adds it.
std::string_view usage_text() {
  return kUsageText;
}

// Walks the text once with two flags: in_form says that the latest form belongs to `word`, so its
// continuation lines are wanted, and taken_any says that something has been copied already. For
// "dataset" it collects "velmor target|dataset|camera add|ls|rm ..." and then "velmor dataset show
// ...", though other forms stand between them. The result is empty when no form has the word, and
// usage_error_of relies on that to show its hint.
std::string usage_lines_of(std::string_view word) {
  std::string out;
  bool taken_any = false;
  bool in_form = false;
  std::string_view text = kUsageText;
  std::size_t pos = 0;
  // The last line has no line feed, so end becomes the size and pos one more than the size, which
  // ends the loop. With pos equal to the size, both find and substr are still within their limits.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;

    // The size test must come first, since substr throws when its start lies beyond the end of a
    // short or blank line. The first seven characters are not looked at, so the opening line with
    // "usage: " counts as a form just like the indented ones.
    if (line.size() >= 14 && line.substr(7, 7) == kFormMark) {
      std::string_view token;
      // Answering true at once keeps the first piece only, which is the command word or a choice
      // such as "disable|enable". The token is a view into the constant text, so it outlives the
      // lambda.
      for_each_piece(line.substr(14), [&](std::string_view piece) {
        token = piece;
        return true;
      });
      // Set either way on each form line, so the next command's form also stops the copying of
      // continuation lines.
      in_form = !token.empty() && alternative_equals(token, word);
      if (in_form) {
        // The line feed goes before a form and not after it, so the result neither starts nor ends
        // with one.
        if (taken_any) out += '\n';
        // The lead is replaced, not copied: the first form taken gets "usage: " wherever it stood
        // in the text. For "fmt" the result is "usage: velmor fmt <pipeline.toml>... [--check]",
        // although that line is indented in the full text.
        out += taken_any ? kLead : std::string_view("usage: ");
        out += line.substr(7);
        taken_any = true;
      }
    } else if (in_form && line.size() > 7 && line.substr(0, 8) == "        ") {
      // Copied with its own indentation. The options stay under those of the form above because
      // both leads are seven characters wide. A form line has been written before this, so the
      // line feed is never the first character.
      out += '\n';
      out += line;
    } else {
      // A blank or less indented line ends the form. This matters after the last one: the notes on
      // options below it have lines of their own that start with more than eight spaces, such as
      // "otherwise links.toml beside cameras.toml", and they would be copied as continuations if
      // the flag stayed set.
      in_form = false;
    }
  }
  return out;
}

// Searches all pieces of the text, not just the first, and takes brackets off each piece but not
// off `word`. In "[list | show <id> | select <id>]" the piece "[list" becomes "list", so "list" is
// found, and "show" is found two pieces later.
bool names_word(std::string_view text, std::string_view word) {
  bool named = false;
  for_each_piece(text, [&](std::string_view piece) {
    while (!piece.empty() && is_bracket(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && is_bracket(piece.back())) piece.remove_suffix(1);
    // Brackets have to go before the split at "|": "float|int|bool|string]" would otherwise end in
    // the alternative "string]", and "string" would not be found.
    named = alternative_equals(piece, word);
    // Stopping at the match is what keeps the result, since the next piece would overwrite
    // `named`. When no piece matches, or the text has none, it is still false at the end.
    return named;
  });
  return named;
}

}  // namespace velmor::cli
