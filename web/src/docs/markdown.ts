// A small Markdown reader for the documentation pages: headings, paragraphs, lists, quotes, code
// blocks, tables and the inline forms (code, bold, emphasis, links, pictures). It gives a tree of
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
  | { kind: "list"; ordered: boolean; items: Block[][] }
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

const LIST_ITEM = /^(\s*)([-*]|\d+\.)\s+(.*)$/;

export function parseMarkdown(text: string): Block[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const blocks: Block[] = [];
  let at = 0;
  while (at < lines.length) {
    const line = lines[at];
    if (line.trim() === "") {
      at++;
    } else if (line.startsWith("```")) {
      const body: string[] = [];
      at++;
      while (at < lines.length && !lines[at].startsWith("```")) body.push(lines[at++]);
      at++;
      blocks.push({ kind: "code", text: body.join("\n") });
    } else if (/^#{1,6} /.test(line)) {
      const level = line.indexOf(" ");
      blocks.push({ kind: "heading", level, children: parseInline(line.slice(level + 1).trim()) });
      at++;
    } else if (line.startsWith("|") && /^\|[-\s|:]+\|?$/.test(lines[at + 1] ?? "")) {
      const head = cells(line);
      const rows: Inline[][][] = [];
      at += 2;
      while (at < lines.length && lines[at].startsWith("|")) rows.push(cells(lines[at++]));
      blocks.push({ kind: "table", head, rows });
    } else if (line.startsWith(">")) {
      const body: string[] = [];
      while (at < lines.length && lines[at].startsWith(">")) body.push(lines[at++].replace(/^>\s?/, ""));
      blocks.push({ kind: "quote", children: parseMarkdown(body.join("\n")) });
    } else if (LIST_ITEM.test(line)) {
      const ordered = /^\s*\d/.test(line);
      const items: string[][] = [];
      while (at < lines.length) {
        const item = LIST_ITEM.exec(lines[at]);
        if (item && item[1].length === 0) {
          items.push([item[3]]);
        } else if (lines[at].trim() === "" && /^\s+\S/.test(lines[at + 1] ?? "")) {
          items[items.length - 1].push("");
        } else if (/^\s+\S/.test(lines[at]) && items.length > 0) {
          items[items.length - 1].push(lines[at].replace(/^ {1,3}/, ""));
        } else {
          break;
        }
        at++;
      }
      blocks.push({ kind: "list", ordered, items: items.map((body) => parseMarkdown(body.join("\n"))) });
    } else {
      const body: string[] = [];
      while (
        at < lines.length &&
        lines[at].trim() !== "" &&
        !/^(#{1,6} |```|>|\|)/.test(lines[at]) &&
        !LIST_ITEM.test(lines[at])
      ) {
        body.push(lines[at++].trim());
      }
      blocks.push({ kind: "paragraph", children: parseInline(body.join(" ")) });
    }
  }
  return blocks;
}
