// A row's help: its title, the paragraphs of its guide and where the documentation says more.

// A row's title: the hint, else the guide's first sentence when it is short and plain.
export function rowTitle(hint: string | undefined, guide: string | undefined): string {
  if (hint) return hint;
  if (!guide) return "";
  const end = guide.search(/\.(\s|$)/);
  const sentence = end === -1 ? guide : guide.slice(0, end + 1);
  if (sentence.length > 140 || /[-\u2013\u2014\u00a7\n]/.test(sentence)) return "";
  if ((sentence.match(/`/g) ?? []).length > 2) return "";
  return sentence;
}

// The guide's paragraphs: split at blank lines, single line breaks joined with a blank.
export function guideParagraphs(guide: string | undefined): string[] {
  if (!guide) return [];
  return guide
    .split(/\n[ \t]*\n/)
    .map((paragraph) => paragraph.split("\n").map((line) => line.trim()).join(" ").trim())
    .filter((paragraph) => paragraph !== "");
}

// Text and code pieces of a paragraph, split at backquotes.
export function codePieces(text: string): Array<{ code: boolean; text: string }> {
  return text.split("`").map((piece, at) => ({ code: at % 2 === 1, text: piece }));
}

// The anchor of a setting on its type's documentation page.
export function paramAnchor(path: string): string {
  return `param-${path.toLowerCase().replace(/[^a-z0-9]+/g, "-")}`;
}
