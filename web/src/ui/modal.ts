// A modal dialog holds the focus: it takes it when it opens, Tab and Shift+Tab go round its own
// controls, everything else on the page is inert (neither clicked nor reached) while it is open,
// and the focus goes back where it was when it closes.
import { type RefObject, useEffect } from "react";

const FOCUSABLE =
  "a[href], input:not([disabled]):not([type='hidden']), select:not([disabled]), textarea:not([disabled]), button:not([disabled]), [tabindex]:not([tabindex='-1'])";

function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => !element.closest("[inert]") && element.getClientRects().length > 0);
}

// Makes every element beside `box` and beside each of its ancestors inert; gives back the undoing.
function makeRestInert(box: HTMLElement): () => void {
  const made: HTMLElement[] = [];
  for (let at: HTMLElement = box; at.parentElement && at !== document.body; at = at.parentElement) {
    for (const sibling of at.parentElement.children) {
      if (sibling === at || !(sibling instanceof HTMLElement) || sibling.inert) continue;
      if (sibling.tagName === "SCRIPT" || sibling.tagName === "STYLE") continue;
      sibling.inert = true;
      made.push(sibling);
    }
  }
  return () => {
    for (const element of made) element.inert = false;
  };
}

// `box` is the dialog; `cover`, when given, the layer around it that is kept live with it.
// `first` chooses where the focus goes when it opens (else the first control, else the box).
export function useModal(box: RefObject<HTMLElement | null>, options: { cover?: RefObject<HTMLElement | null>; first?: string } = {}): void {
  const { cover, first } = options;
  useEffect(() => {
    const dialog = box.current;
    if (!dialog) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const undo = makeRestInert(cover?.current ?? dialog);
    const start = (first ? dialog.querySelector<HTMLElement>(first) : null) ?? focusables(dialog)[0] ?? dialog;
    start.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Tab") return;
      const within = focusables(dialog);
      if (within.length === 0) {
        event.preventDefault();
        dialog.focus();
        return;
      }
      const at = within.indexOf(document.activeElement as HTMLElement);
      if (event.shiftKey && at <= 0) {
        event.preventDefault();
        within[within.length - 1].focus();
      } else if (!event.shiftKey && (at === within.length - 1 || at < 0)) {
        event.preventDefault();
        within[0].focus();
      }
    };
    dialog.addEventListener("keydown", onKey);
    return () => {
      dialog.removeEventListener("keydown", onKey);
      undo();
      if (before?.isConnected) before.focus();
    };
    // Once per opening: the dialog's own changes do not move the focus again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
