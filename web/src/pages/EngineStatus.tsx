// Which release of the engine answers this page.
import { useEffect, useState } from "react";
import { pageServer } from "../server/page_server.ts";

export function EngineStatus() {
  const [release, setRelease] = useState<string>();
  const [failure, setFailure] = useState<string>();
  // The server answers, but cannot start the commands it runs (its program file is gone, say).
  const [cannotStart, setCannotStart] = useState<string>();
  useEffect(() => {
    pageServer()
      .health()
      .then((health) => setRelease(health.release))
      .catch((error: unknown) => setFailure(error instanceof Error ? error.message : String(error)));
    return pageServer().startFailed.add(setCannotStart);
  }, []);
  if (failure) return <p className="page-error">{failure}</p>;
  if (cannotStart) return <p className="page-error" role="alert">{`The engine answers but cannot run commands: ${cannotStart}`}</p>;
  return (
    <p className="page-status" data-ready={release ? "yes" : "no"}>
      {release ? `The engine ${release} is answering.` : "Asking the engine\u2026"}
    </p>
  );
}
