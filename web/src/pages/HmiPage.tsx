// The line's screen page: the one operator screen its address names (else the inspection's first),
// filling the window, with no keys bound.
import { useEffect, useState } from "react";
import { OperatorScreen } from "../operator/OperatorScreen.tsx";
import { firstScreen, lineAddress, noScreenSentence, refusedViewName } from "../operator/line_address.ts";
import { pageServer } from "../server/page_server.ts";

type Shown = { kind: "asking" } | { kind: "screen"; view: string } | { kind: "said"; text: string };

export function HmiPage() {
  const server = pageServer();
  const [{ pipeline, view }] = useState(() => lineAddress(window.location.search));
  const [shown, setShown] = useState<Shown>(() => {
    const refused = view ? refusedViewName(view) : undefined;
    if (refused) return { kind: "said", text: refused };
    return view ? { kind: "screen", view } : { kind: "asking" };
  });

  useEffect(() => {
    if (shown.kind !== "asking") return;
    server
      .runVerbJson(["hmi", "ls", pipeline])
      .then((listed) => {
        const first = firstScreen(listed);
        setShown(first ? { kind: "screen", view: first } : { kind: "said", text: noScreenSentence(pipeline) });
      })
      .catch((error: unknown) => setShown({ kind: "said", text: error instanceof Error ? error.message : String(error) }));
  }, [server, pipeline, shown.kind]);

  return (
    <div className="hmi-page" data-ready={shown.kind === "asking" ? "no" : "yes"}>
      {shown.kind === "screen" ? (
        <OperatorScreen server={server} pipeline={pipeline} view={shown.view} />
      ) : shown.kind === "said" ? (
        <p className="hmi-page-said">{shown.text}</p>
      ) : null}
    </div>
  );
}
