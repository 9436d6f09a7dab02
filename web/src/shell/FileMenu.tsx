// The File menu of the top bar: drawn over the page (the bar clips what overflows it), closed by
// Escape, by a press anywhere outside it, and by choosing an item; the arrow keys walk its items.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { Button } from "../ui/index.ts";

export interface MenuItem {
  label: string;
  act: () => void;
  disabled?: boolean;
  title?: string;
}

export function FileMenu({ items }: { items: (MenuItem | "-")[] }) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState({ left: 0, top: 0 });
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  // Set when the keyboard opened the menu: its first item takes the focus before the menu is
  // drawn, so the next key already walks the items however fast it follows.
  const focusFirst = useRef(false);

  const focusFirstItem = () => list.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();

  useLayoutEffect(() => {
    if (!open || !button.current) return;
    const area = button.current.getBoundingClientRect();
    setPlace({ left: area.left, top: area.bottom + 2 });
    if (focusFirst.current) {
      focusFirst.current = false;
      focusFirstItem();
    }
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      setOpen(false);
      button.current?.focus();
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (list.current?.contains(target) || button.current?.contains(target))) return;
      setOpen(false);
    };
    const onBlur = () => setOpen(false);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("blur", onBlur);
    };
  }, [open]);

  // Up and down move between the items that can be chosen, wrapping at the ends.
  const walk = (event: ReactKeyboardEvent) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const buttons = [...(list.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [])];
    if (buttons.length === 0) return;
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    const next = at === -1 ? (step === 1 ? 0 : buttons.length - 1) : (at + step + buttons.length) % buttons.length;
    buttons[next]!.focus();
  };

  return (
    <div className="file-menu">
      <Button
        ref={button}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        onKeyDown={(event) => {
          if (event.key !== "ArrowDown") return;
          event.preventDefault();
          if (open) {
            focusFirstItem();
          } else {
            focusFirst.current = true;
            setOpen(true);
          }
        }}
      >
        File
      </Button>
      {open ? (
        <ul ref={list} role="menu" aria-label="File" className="file-menu-list" style={place} onKeyDown={walk}>
          {items.map((item, index) =>
            item === "-" ? (
              <li key={`-${index}`} role="separator" />
            ) : (
              <li key={item.label} role="none">
                <Button
                  className="ui-row"
                  role="menuitem"
                  disabled={item.disabled}
                  title={item.title}
                  onClick={() => {
                    // The focus goes back to the File button before the item acts, so a dialog
                    // the item opens gives it back there when it closes, not to an item gone by then.
                    setOpen(false);
                    button.current?.focus();
                    item.act();
                  }}
                >
                  {item.label}
                </Button>
              </li>
            ),
          )}
        </ul>
      ) : null}
    </div>
  );
}
