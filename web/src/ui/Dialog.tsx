// A dialog over a dimmed page: a title, its content and its buttons. Escape or a click on the dim
// closes it (unless closing is held off while work runs); it holds the focus while it is open.
import { useEffect, useId, useRef, type ReactNode } from "react";
import { IconButton } from "./Button.tsx";
import { classes } from "./classes.ts";
import { useModal } from "./modal.ts";

export interface DialogProps {
  title: ReactNode;
  // The dialog's name when the title is not plain text.
  label?: string;
  children?: ReactNode;
  actions?: ReactNode;
  onClose?: () => void;
  // A × beside the title that closes it too; greyed while closing is held off.
  closeButton?: boolean;
  wide?: boolean;
  className?: string;
}

export function Dialog({ title, label, children, actions, onClose, closeButton = false, wide = false, className }: DialogProps) {
  const heading = useId();
  const box = useRef<HTMLDivElement>(null);
  const cover = useRef<HTMLDivElement>(null);
  // The × beside the title is the last choice: focus goes to what the dialog is for.
  useModal(box, { cover, first: ":is(input, select, textarea, button:not([disabled]), [tabindex='0']):not(.ui-dialog-head *)" });
  useEffect(() => {
    if (!onClose) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        onClose();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div ref={cover} className="ui-dialog-cover" onMouseDown={(event) => event.target === event.currentTarget && onClose?.()}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={label ? undefined : heading}
        aria-label={label}
        tabIndex={-1}
        className={classes("ui-dialog", "dialog", wide && "ui-dialog-wide", className)}
      >
        {closeButton ? (
          <div className="ui-dialog-head">
            <h2 id={heading} className="ui-dialog-title">
              {title}
            </h2>
            <IconButton label="Close" icon="×" disabled={!onClose} onClick={onClose} />
          </div>
        ) : (
          <h2 id={heading} className="ui-dialog-title">
            {title}
          </h2>
        )}
        <div className="ui-dialog-body">{children}</div>
        {actions ? <div className="ui-dialog-actions">{actions}</div> : null}
      </div>
    </div>
  );
}
