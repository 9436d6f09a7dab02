// A small Markdown reader for the documentation pages: headings, paragraphs, lists (with
// CommonMark's rules for where an item starts, what belongs to it and when a list is loose),
// quotes, code blocks, rules, tables and the inline forms (code, bold, emphasis, links, pictures). It gives a tree of
// plain records; the page draws them as elements with their text as text, so HTML written in a
// page is shown as it is and never run.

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

const INLINE = /`([^`]+)`|\*\*(.+?)\*\*|\*([^*\s][^*]*)\*|!\[([^\]]*)\]\(([^)\s]+)\)|\[([^\]]+)\]\(([^)\s]+)\)/;

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let rest = text;
  while (rest.length > 0) {
    const found = INLINE.exec(rest);
    if (!found) {
      out.push({ kind: "text", text: rest });
      break;
    }
    if (found.index > 0) out.push({ kind: "text", text: rest.slice(0, found.index) });
    if (found[1] !== undefined) out.push({ kind: "code", text: found[1] });
    else if (found[2] !== undefined) out.push({ kind: "strong", children: parseInline(found[2]) });
    else if (found[3] !== undefined) out.push({ kind: "em", children: parseInline(found[3]) });
    else if (found[5] !== undefined) out.push({ kind: "image", alt: found[4], src: found[5] });
    else out.push({ kind: "link", href: found[7], children: parseInline(found[6]) });
    rest = rest.slice(found.index + found[0].length);
  }
  return out;
}

// The cells of a table row: split at "|" that no backslash escapes, outer bars dropped.
function cells(line: string): Inline[][] {
  const inner = line.trim().replace(/^\|/, "").replace(/\|$/, "");
  const parts: string[] = [];
  let cell = "";
  for (let i = 0; i < inner.length; i++) {
    if (inner[i] === "\\" && (inner[i + 1] === "|" || inner[i + 1] === "\\")) {
      cell += inner[++i];
    } else if (inner[i] === "|") {
      parts.push(cell);
      cell = "";
    } else {
      cell += inner[i];
    }
  }
  parts.push(cell);
  return parts.map((part) => parseInline(part.trim()));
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

const MARKER = /^( {0,3})(?:([-+*])|(\d{1,9})([.)]))(?:( +)(.*))?$/;
const RULE = /^ {0,3}([-*_])(?: *\1){2,} *$/;
const FENCE = /^ {0,3}```/;

function listMarker(line: string): Marker | undefined {
  if (RULE.test(line)) return undefined;
  const found = MARKER.exec(line);
  if (!found) return undefined;
  const indent = found[1].length;
  const marker = found[2] ?? `${found[3]}${found[4]}`;
  const blanks = found[5]?.length ?? 0;
  const rest = found[6] ?? "";
  const item = { bullet: found[2] ?? "", delimiter: found[4] ?? "", start: found[3] ? Number(found[3]) : 1 };
  // No content, or five blanks or more after the marker: the content starts one blank after it.
  if (rest === "") return { ...item, width: indent + marker.length + 1, content: "" };
  if (blanks > 4) return { ...item, width: indent + marker.length + 1, content: `${" ".repeat(blanks - 1)}${rest}` };
  return { ...item, width: indent + marker.length + blanks, content: rest };
}

// Only a bullet, or an ordered item numbered 1, with something after it, breaks into a paragraph:
// so a wrapped line that happens to begin "401." stays part of its sentence.
function interruptsParagraph(line: string): boolean {
  const marker = listMarker(line);
  return marker !== undefined && marker.content.trim() !== "" && (marker.bullet !== "" || marker.start === 1);
}

function startsOtherBlock(line: string): boolean {
  return /^ {0,3}(#{1,6} |>|\|)/.test(line) || FENCE.test(line) || RULE.test(line);
}

function leadingBlanks(line: string): number {
  return line.length - line.trimStart().length;
}

// Whether the last of an item's lines so far is paragraph text that a lazy line may carry on.
function endsInParagraph(body: readonly string[]): boolean {
  const last = body[body.length - 1];
  if (last === undefined || last.trim() === "") return false;
  if (body.filter((line) => FENCE.test(line)).length % 2 === 1) return false;
  return !startsOtherBlock(last);
}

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
  const items: Block[][] = [];
  let loose = false;
  let at = from;
  let blankBefore = false;
  while (at < lines.length) {
    const marker = listMarker(lines[at]);
    if (!marker || marker.bullet !== first.bullet || marker.delimiter !== first.delimiter) break;
    if (blankBefore) loose = true;
    const body = marker.content === "" ? [] : [marker.content];
    at++;
    let blanks = 0;
    while (at < lines.length) {
      const line = lines[at];
      if (line.trim() === "") {
        blanks++;
        at++;
      } else if (body.length === 0 && blanks > 0) {
        // An item begins with one blank line at most: this one stays empty.
        break;
      } else if (leadingBlanks(line) >= marker.width) {
        for (; blanks > 0; blanks--) body.push("");
        body.push(line.slice(marker.width));
        at++;
      } else if (blanks === 0 && endsInParagraph(body) && !listMarker(line) && !startsOtherBlock(line)) {
        body.push(line.trim());
        at++;
      } else {
        break;
      }
    }
    const inner = parseBlocks(body);
    if (inner.gapped) loose = true;
    items.push(inner.blocks);
    blankBefore = blanks > 0;
    // Blank lines that end the list belong to what follows it.
    const next = listMarker(lines[at] ?? "");
    if (blanks > 0 && (!next || next.bullet !== first.bullet || next.delimiter !== first.delimiter)) {
      at -= blanks;
      break;
    }
  }
  const ordered = first.bullet === "";
  return { block: { kind: "list", ordered, start: ordered ? first.start : 1, tight: !loose, items }, next: at };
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
    if (line.trim() === "") {
      blank = true;
      at++;
    } else if (FENCE.test(line)) {
      const body: string[] = [];
      at++;
      while (at < lines.length && !FENCE.test(lines[at])) body.push(lines[at++]);
      at++;
      push({ kind: "code", text: body.join("\n") });
    } else if (/^#{1,6} /.test(line)) {
      const level = line.indexOf(" ");
      push({ kind: "heading", level, children: parseInline(line.slice(level + 1).trim()) });
      at++;
    } else if (RULE.test(line)) {
      push({ kind: "rule" });
      at++;
    } else if (line.startsWith("|") && /^\|[-\s|:]+\|?$/.test(lines[at + 1] ?? "")) {
      const head = cells(line);
      const rows: Inline[][][] = [];
      at += 2;
      while (at < lines.length && lines[at].startsWith("|")) rows.push(cells(lines[at++]));
      push({ kind: "table", head, rows });
    } else if (line.startsWith(">")) {
      const body: string[] = [];
      while (at < lines.length && lines[at].startsWith(">")) body.push(lines[at++].replace(/^>\s?/, ""));
      push({ kind: "quote", children: parseBlocks(body).blocks });
    } else if (listMarker(line)) {
      const list = parseList(lines, at);
      push(list.block);
      at = list.next;
    } else {
      const body: string[] = [];
      while (
        at < lines.length &&
        lines[at].trim() !== "" &&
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
  return parseBlocks(text.replace(/\r\n?/g, "\n").split("\n")).blocks;
}
