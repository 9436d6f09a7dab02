// A row of tabs: one is selected; the arrow keys, Home and End move between them.
import type { KeyboardEvent, ReactNode } from "react";
import { classes } from "./classes.ts";

export interface Tab {
  id: string;
  label: ReactNode;
  title?: string;
  // A dot after the label: something on that tab wants a look.
  marked?: boolean;
}

export interface TabsProps {
  tabs: readonly Tab[];
  selected: string;
  onSelect: (id: string) => void;
  label: string;
  className?: string;
}

export function Tabs({ tabs, selected, onSelect, label, className }: TabsProps) {
  const move = (event: KeyboardEvent, at: number) => {
    const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    const next = tabs[(to + tabs.length) % tabs.length];
    onSelect(next.id);
    const list = event.currentTarget.parentElement;
    (list?.querySelector(`[data-tab="${CSS.escape(next.id)}"]`) as HTMLElement | null)?.focus();
  };
  return (
    <div role="tablist" aria-label={label} className={classes("ui-tabs", className)}>
      {tabs.map((tab, at) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          data-tab={tab.id}
          aria-selected={tab.id === selected}
          tabIndex={tab.id === selected ? 0 : -1}
          title={tab.title}
          className="ui-tab"
          onClick={() => onSelect(tab.id)}
          onKeyDown={(event) => move(event, at)}
        >
          {tab.label}
          {tab.marked ? <span className="ui-tab-mark" aria-label=" (needs a look)" /> : null}
        </button>
      ))}
    </div>
  );
}
