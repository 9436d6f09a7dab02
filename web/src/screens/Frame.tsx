// The page frame every entry page draws in: a title bar and a panel below it.
import type { ReactNode } from "react";

export function Frame({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="page">
      <header className="page-bar">
        <span className="page-mark" aria-hidden="true" />
        <h1>{title}</h1>
      </header>
      <main className="page-panel">{children}</main>
    </div>
  );
}
