// Draws the blocks of a documentation page as elements. Every text goes in as text, never as
// markup, so nothing a page holds is run.
import type { Block, Inline } from "./markdown.ts";
import { resolveLink } from "./search.ts";

export type Theme = "light" | "dark";

// How a page's links and pictures are addressed: the page's own slug, the folder the documentation
// is served from, and the theme that picks a screenshot's form.
export type PageContext = { slug: string; base: string; theme: Theme };

function element<K extends keyof HTMLElementTagNameMap>(tag: K, ...children: Node[]): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  made.append(...children);
  return made;
}

// An element holding inline forms: text alone, the most common content, goes in as the element's
// text at once.
function holding<K extends keyof HTMLElementTagNameMap>(tag: K, items: Inline[], context: PageContext): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  if (items.length === 1 && (items[0].kind === "text" || items[0].kind === "code")) {
    if (items[0].kind === "text") made.textContent = items[0].text;
    else made.append(withText("code", items[0].text));
  } else {
    made.append(...inlineNodes(items, context));
  }
  return made;
}

function withText<K extends keyof HTMLElementTagNameMap>(tag: K, text: string): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  made.textContent = text;
  return made;
}

// A picture of a page: screenshots come in a dark and a light form, the theme picks one.
export function pictureSource(context: PageContext, src: string): string {
  const target = resolveLink(context.slug, src);
  if (target.kind === "outside") return src;
  const path = target.slug.replace(/\.webp$/, "");
  return `${context.base}md/${path.startsWith("shots/") ? `${path}-${context.theme}` : path}.webp`;
}

function inlineNodes(items: Inline[], context: PageContext): Node[] {
  return items.map((item): Node => {
    switch (item.kind) {
      case "text":
        return document.createTextNode(item.text);
      case "code":
        return withText("code", item.text);
      case "strong":
        return holding("strong", item.children, context);
      case "em":
        return holding("em", item.children, context);
      case "image": {
        const picture = element("img");
        picture.alt = item.alt;
        picture.src = pictureSource(context, item.src);
        return picture;
      }
      case "link": {
        const link = holding("a", item.children, context);
        const target = resolveLink(context.slug, item.href);
        link.href = target.kind === "page" ? `#${target.slug}` : target.href;
        if (target.kind === "outside" && !target.href.startsWith("#")) {
          link.target = "_blank";
          link.rel = "noreferrer";
        }
        return link;
      }
    }
  });
}

export function blockNodes(blocks: Block[], context: PageContext): Node[] {
  const inline = (items: Inline[]) => inlineNodes(items, context);
  return blocks.map((block): Node => {
    switch (block.kind) {
      case "heading":
        return holding(`h${Math.min(block.level, 6)}` as "h1", block.children, context);
      case "paragraph":
        return holding("p", block.children, context);
      case "code":
        return element("pre", withText("code", block.text));
      case "quote":
        return element("blockquote", ...blockNodes(block.children, context));
      case "rule":
        return element("hr");
      case "list": {
        // A tight list's paragraphs are its items' text alone.
        const itemNode = (item: Block[]) =>
          block.tight && item.length === 1 && item[0].kind === "paragraph"
            ? holding("li", item[0].children, context)
            : element(
                "li",
                ...(block.tight
                  ? item.flatMap((each) => (each.kind === "paragraph" ? inline(each.children) : blockNodes([each], context)))
                  : blockNodes(item, context)),
              );
        const list = element(block.ordered ? "ol" : "ul", ...block.items.map(itemNode));
        if (list instanceof HTMLOListElement && block.start !== 1) list.start = block.start;
        return list;
      }
      case "table":
        return element(
          "table",
          element("thead", element("tr", ...block.head.map((cell) => holding("th", cell, context)))),
          element("tbody", ...block.rows.map((row) => element("tr", ...row.map((cell) => holding("td", cell, context))))),
        );
    }
  });
}
