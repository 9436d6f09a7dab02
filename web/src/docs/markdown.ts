// A small Markdown reader for the documentation pages: headings, paragraphs, lists (with
// CommonMark's rules for where an item starts, what belongs to it and when a list is loose),
// quotes, code blocks, rules, tables and the inline forms (code, bold, emphasis, links, pictures).
// It gives a tree of plain records; the page draws them as elements with their text as text, so
// HTML written in a page is shown as it is and never run.
//
// A page is drawn as soon as its text arrives, by code the browser has only just compiled, so the
// reader looks at characters itself, once each where it can, rather than through regular
// expressions: nothing to compile, and no backtracking.

export type Inline =
  | { kind: "text"; text: string }
  | { kind: "code"; text: string }
  | { kind: "strong"; children: Inline[] }
  | { kind: "em"; children: Inline[] }
  | { kind: "link"; href: string; children: Inline[] }
  | { kind: "image"; src: string; alt: string };

export type Block =
  | { kind: "heading"; level: number; children: Inline[] }
  | { kind: "paragraph"; children: Inline[] }
  // `start` is the first item's number (ordered lists only); a tight list's items hold their text
  // without paragraphs around it.
  | { kind: "list"; ordered: boolean; start: number; tight: boolean; items: Block[][] }
  | { kind: "rule" }
  | { kind: "quote"; children: Block[] }
  | { kind: "code"; text: string }
  | { kind: "table"; head: Inline[][]; rows: Inline[][][] };

const SPACE = 0x20;
const HASH = 0x23;
const STAR = 0x2a;
const PLUS = 0x2b;
const DASH = 0x2d;
const DOT = 0x2e;
const ZERO = 0x30;
const NINE = 0x39;
const COLON = 0x3a;
const GREATER = 0x3e;
const BACKSLASH = 0x5c;
const UNDERSCORE = 0x5f;
const BACKTICK = 0x60;
const BAR = 0x7c;
const CLOSE_PAREN = 0x29;

// White space as JavaScript's trim() and regular expressions' \s know it.
function isWhite(code: number): boolean {
  if (code <= SPACE) return code === SPACE || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

function isBlank(line: string): boolean {
  for (let i = 0; i < line.length; i++) if (!isWhite(line.charCodeAt(i))) return false;
  return true;
}

// The blanks (spaces alone) a line begins with, from `from`.
function spacesAt(line: string, from = 0): number {
  let at = from;
  while (line.charCodeAt(at) === SPACE) at++;
  return at - from;
}

// ---- Inline forms ----------------------------------------------------------------------------

// Where the inline form starting at `at` ends (the index just past it), and what it is; or
// undefined when none starts there. Code is "`" to the next "`"; bold "**" to the next "**" with
// something between; emphasis "*" and no blank or "*" after it, to the next "*"; a picture
// "![alt](src)" and a link "[text](href)", the address without blanks or ")".
function inlineAt(text: string, at: number): { end: number; item: Inline } | undefined {
  const code = text.charCodeAt(at);
  if (code === BACKTICK) {
    const close = text.indexOf("`", at + 1);
    if (close > at + 1) return { end: close + 1, item: { kind: "code", text: text.slice(at + 1, close) } };
    return undefined;
  }
  if (code === STAR) {
    if (text.charCodeAt(at + 1) === STAR) {
      const close = text.indexOf("**", at + 3);
      if (close >= 0 && !hasLineEnd(text, at + 2, close)) {
        return { end: close + 2, item: { kind: "strong", children: parseInline(text.slice(at + 2, close)) } };
      }
    }
    const next = text.charCodeAt(at + 1);
    if (at + 1 < text.length && next !== STAR && !isWhite(next)) {
      const close = text.indexOf("*", at + 2);
      if (close >= 0) return { end: close + 1, item: { kind: "em", children: parseInline(text.slice(at + 1, close)) } };
    }
    return undefined;
  }
  if (code === 0x21 /* ! */ && text.charCodeAt(at + 1) === 0x5b /* [ */) {
    const target = bracketed(text, at + 1, true);
    if (target) return { end: target.end, item: { kind: "image", alt: target.label, src: target.address } };
    return undefined;
  }
  if (code === 0x5b /* [ */) {
    const target = bracketed(text, at, false);
    if (target) {
      return { end: target.end, item: { kind: "link", href: target.address, children: parseInline(target.label) } };
    }
  }
  return undefined;
}

// A line terminator that "." of a regular expression would not match, between `from` and `to`.
function hasLineEnd(text: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) {
    const code = text.charCodeAt(i);
    if (code === 0x0a || code === 0x0d || code === 0x2028 || code === 0x2029) return true;
  }
  return false;
}

// "[label](address)" from the "[" at `open`: the label up to the first "]" (empty only where
// `emptyLabel`), then "(" at once, then an address of one or more characters that are neither
// blanks nor ")", then ")".
function bracketed(text: string, open: number, emptyLabel: boolean): { label: string; address: string; end: number } | undefined {
  const close = text.indexOf("]", open + 1);
  if (close < 0 || (!emptyLabel && close === open + 1) || text.charCodeAt(close + 1) !== 0x28 /* ( */) return undefined;
  let at = close + 2;
  while (at < text.length) {
    const code = text.charCodeAt(at);
    if (code === CLOSE_PAREN || isWhite(code)) break;
    at++;
  }
  if (at === close + 2 || text.charCodeAt(at) !== CLOSE_PAREN) return undefined;
  return { label: text.slice(open + 1, close), address: text.slice(close + 2, at), end: at + 1 };
}

// The characters an inline form can start at, found by the engine rather than a loop of ours.
const FORM_START = /[`*![]/g;

// The inline forms of `text`, read from the left: the first form that starts at a character wins,
// and what lies between forms is text.
export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let plain = 0;
  let at = 0;
  while (at < text.length) {
    FORM_START.lastIndex = at;
    if (FORM_START.exec(text) === null) break;
    at = FORM_START.lastIndex - 1;
    const found = inlineAt(text, at);
    if (!found) {
      at++;
      continue;
    }
    if (at > plain) out.push({ kind: "text", text: text.slice(plain, at) });
    out.push(found.item);
    at = plain = found.end;
  }
  if (plain < text.length) out.push({ kind: "text", text: text.slice(plain) });
  return out;
}

// ---- Lines that open a block -------------------------------------------------------------------

// A fence: up to three blanks, then "```".
function isFence(line: string): boolean {
  const at = spacesAt(line);
  return at <= 3 && line.startsWith("```", at);
}

// A thematic break: up to three blanks, then three or more of one of "-", "*", "_", with blanks
// between and after them and nothing else.
function isRule(line: string): boolean {
  let at = spacesAt(line);
  if (at > 3) return false;
  const mark = line.charCodeAt(at);
  if (mark !== DASH && mark !== STAR && mark !== UNDERSCORE) return false;
  let marks = 0;
  for (; at < line.length; at++) {
    const code = line.charCodeAt(at);
    if (code === mark) marks++;
    else if (code !== SPACE) return false;
  }
  return marks >= 3;
}

// 1 to 6 "#" from `at`, then a blank: the heading's level, else 0.
function headingLevel(line: string, at = 0): number {
  let level = 0;
  while (line.charCodeAt(at + level) === HASH) level++;
  return level >= 1 && level <= 6 && line.charCodeAt(at + level) === SPACE ? level : 0;
}

// A table's second line: "|", then one or more of "-", ":", "|" and blanks, and nothing else.
function isTableRule(line: string | undefined): boolean {
  if (line === undefined || line.charCodeAt(0) !== BAR || line.length < 2) return false;
  for (let at = 1; at < line.length; at++) {
    const code = line.charCodeAt(at);
    if (code !== DASH && code !== COLON && code !== BAR && !isWhite(code)) return false;
  }
  return true;
}

// The cells of a table row: split at "|" that no backslash escapes, outer bars dropped.
function cells(line: string): Inline[][] {
  const trimmed = line.trim();
  const from = trimmed.charCodeAt(0) === BAR ? 1 : 0;
  const to = trimmed.length > from && trimmed.charCodeAt(trimmed.length - 1) === BAR ? trimmed.length - 1 : trimmed.length;
  const inner = trimmed.slice(from, to);
  const parts = inner.includes("\\") ? unescapedCells(inner) : inner.split("|");
  return parts.map((part) => parseInline(part.trim()));
}

// The cells of a row that holds backslashes: a backslash before "|" or another backslash stands
// for that character alone.
function unescapedCells(inner: string): string[] {
  const parts: string[] = [];
  let cell = "";
  let piece = 0;
  for (let i = 0; i < inner.length; i++) {
    const code = inner.charCodeAt(i);
    if (code === BACKSLASH && (inner.charCodeAt(i + 1) === BAR || inner.charCodeAt(i + 1) === BACKSLASH)) {
      cell += inner.slice(piece, i);
      piece = ++i;
    } else if (code === BAR) {
      parts.push(cell + inner.slice(piece, i));
      cell = "";
      piece = i + 1;
    }
  }
  parts.push(cell + inner.slice(piece));
  return parts;
}

// A list item's marker: up to three blanks, then "-", "+" or "*", or 1 to 9 digits and "." or ")",
// then blanks (or nothing: an empty item). `width` is the column where the item's content starts.
interface Marker {
  bullet: string;
  delimiter: string;
  start: number;
  width: number;
  content: string;
}

function listMarker(line: string): Marker | undefined {
  const indent = spacesAt(line);
  if (indent > 3) return undefined;
  let at = indent;
  const code = line.charCodeAt(at);
  let bullet = "";
  let delimiter = "";
  let start = 1;
  if (code === DASH || code === PLUS || code === STAR) {
    bullet = line[at];
    at++;
  } else {
    let digits = 0;
    while (digits < 10 && line.charCodeAt(at + digits) >= ZERO && line.charCodeAt(at + digits) <= NINE) digits++;
    const after = line.charCodeAt(at + digits);
    if (digits === 0 || digits > 9 || (after !== DOT && after !== CLOSE_PAREN)) return undefined;
    start = Number(line.slice(at, at + digits));
    delimiter = line[at + digits];
    at += digits + 1;
  }
  // The marker is followed by blanks or ends the line.
  if (at < line.length && line.charCodeAt(at) !== SPACE) return undefined;
  if (bullet !== "" && isRule(line)) return undefined;
  const markerEnd = at;
  const blanks = spacesAt(line, at);
  const rest = line.slice(at + blanks);
  // No content, or five blanks or more after the marker: the content starts one blank after it.
  if (rest === "") return { bullet, delimiter, start, width: markerEnd + 1, content: "" };
  if (blanks > 4) return { bullet, delimiter, start, width: markerEnd + 1, content: `${" ".repeat(blanks - 1)}${rest}` };
  return { bullet, delimiter, start, width: markerEnd + blanks, content: rest };
}

// Only a bullet, or an ordered item numbered 1, with something after it, breaks into a paragraph:
// so a wrapped line that happens to begin "401." stays part of its sentence.
function interruptsParagraph(line: string): boolean {
  const marker = listMarker(line);
  return marker !== undefined && !isBlank(marker.content) && (marker.bullet !== "" || marker.start === 1);
}

// A heading, a quote, a table row, a fence or a rule, after up to three blanks.
function startsOtherBlock(line: string): boolean {
  const at = spacesAt(line);
  if (at <= 3) {
    const code = line.charCodeAt(at);
    if (code === GREATER || code === BAR || headingLevel(line, at) > 0) return true;
  }
  return isFence(line) || isRule(line);
}

function leadingBlanks(line: string): number {
  let at = 0;
  while (at < line.length && isWhite(line.charCodeAt(at))) at++;
  return at;
}

// ---- Blocks ------------------------------------------------------------------------------------

interface Parsed {
  blocks: Block[];
  // A blank line stood between two of the blocks.
  gapped: boolean;
}

// One list from `at`: its items while their markers are of one kind (the same bullet, or the same
// delimiter), each item the lines indented to its content's column, lazy paragraph lines, and the
// blank lines inside it. Blank lines after the last item are left to the caller.
function parseList(lines: readonly string[], from: number): { block: Block; next: number } {
  const first = listMarker(lines[from])!;
  const sameKind = (marker: Marker | undefined): marker is Marker =>
    marker !== undefined && marker.bullet === first.bullet && marker.delimiter === first.delimiter;
  const items: Block[][] = [];
  let loose = false;
  let at = from;
  let blankBefore = false;
  let marker = first as Marker | undefined;
  while (sameKind(marker)) {
    if (blankBefore) loose = true;
    const body = marker.content === "" ? [] : [marker.content];
    // Whether the item's lines so far leave a code block open: a lazy line never carries one on.
    let fenceOpen = marker.content !== "" && isFence(marker.content);
    at++;
    let blanks = 0;
    while (at < lines.length) {
      const line = lines[at];
      if (isBlank(line)) {
        blanks++;
        at++;
      } else if (body.length === 0 && blanks > 0) {
        // An item begins with one blank line at most: this one stays empty.
        break;
      } else if (leadingBlanks(line) >= marker.width) {
        for (; blanks > 0; blanks--) body.push("");
        const inside = line.slice(marker.width);
        if (isFence(inside)) fenceOpen = !fenceOpen;
        body.push(inside);
        at++;
      } else if (blanks === 0 && endsInParagraph(body, fenceOpen) && !listMarker(line) && !startsOtherBlock(line)) {
        const lazy = line.trim();
        if (isFence(lazy)) fenceOpen = !fenceOpen;
        body.push(lazy);
        at++;
      } else {
        break;
      }
    }
    const inner = parseBlocks(body);
    if (inner.gapped) loose = true;
    items.push(inner.blocks);
    blankBefore = blanks > 0;
    marker = at < lines.length ? listMarker(lines[at]) : undefined;
    // Blank lines that end the list belong to what follows it.
    if (blanks > 0 && !sameKind(marker)) {
      at -= blanks;
      break;
    }
  }
  const ordered = first.bullet === "";
  return { block: { kind: "list", ordered, start: ordered ? first.start : 1, tight: !loose, items }, next: at };
}

// Whether the last of an item's lines so far is paragraph text that a lazy line may carry on.
function endsInParagraph(body: readonly string[], fenceOpen: boolean): boolean {
  const last = body[body.length - 1];
  if (last === undefined || fenceOpen || isBlank(last)) return false;
  return !startsOtherBlock(last);
}

function parseBlocks(lines: readonly string[]): Parsed {
  const blocks: Block[] = [];
  let gapped = false;
  let blank = false;
  let at = 0;
  const push = (block: Block) => {
    if (blank && blocks.length > 0) gapped = true;
    blank = false;
    blocks.push(block);
  };
  while (at < lines.length) {
    const line = lines[at];
    const level = headingLevel(line);
    if (isBlank(line)) {
      blank = true;
      at++;
    } else if (isFence(line)) {
      const body: string[] = [];
      at++;
      while (at < lines.length && !isFence(lines[at])) body.push(lines[at++]);
      at++;
      push({ kind: "code", text: body.join("\n") });
    } else if (level > 0) {
      push({ kind: "heading", level, children: parseInline(line.slice(level + 1).trim()) });
      at++;
    } else if (isRule(line)) {
      push({ kind: "rule" });
      at++;
    } else if (line.charCodeAt(0) === BAR && isTableRule(lines[at + 1])) {
      const head = cells(line);
      const rows: Inline[][][] = [];
      at += 2;
      while (at < lines.length && lines[at].charCodeAt(0) === BAR) rows.push(cells(lines[at++]));
      push({ kind: "table", head, rows });
    } else if (line.charCodeAt(0) === GREATER) {
      const body: string[] = [];
      for (; at < lines.length && lines[at].charCodeAt(0) === GREATER; at++) {
        const quoted = lines[at];
        body.push(quoted.slice(quoted.length > 1 && isWhite(quoted.charCodeAt(1)) ? 2 : 1));
      }
      push({ kind: "quote", children: parseBlocks(body).blocks });
    } else if (listMarker(line)) {
      const list = parseList(lines, at);
      push(list.block);
      at = list.next;
    } else {
      const body: string[] = [];
      while (
        at < lines.length &&
        !isBlank(lines[at]) &&
        !(body.length > 0 && (startsOtherBlock(lines[at]) || interruptsParagraph(lines[at])))
      ) {
        body.push(lines[at++].trim());
      }
      push({ kind: "paragraph", children: parseInline(body.join(" ")) });
    }
  }
  return { blocks, gapped };
}

export function parseMarkdown(text: string): Block[] {
  // "\r\n" and a lone "\r" end a line too.
  const lines = text.includes("\r") ? text.replaceAll("\r\n", "\n").replaceAll("\r", "\n") : text;
  return parseBlocks(lines.split("\n")).blocks;
}
