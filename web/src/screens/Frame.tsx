// The page frame every entry page draws in: a title bar, the time-out notice and a panel below.
import type { ReactNode } from "react";
import { TimeoutNotice } from "./TimeoutNotice.tsx";

export function Frame({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="page">
      <header className="page-bar">
        <span className="page-mark" aria-hidden="true" />
        <h1>{title}</h1>
      </header>
      <TimeoutNotice />
      <main className="page-panel">{children}</main>
    </div>
  );
}
