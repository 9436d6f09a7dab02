// The page-wide notice of the last verb or stream the editor stopped waiting for.
import { useEffect, useState } from "react";
import { pageServer } from "../server/page_server.ts";
import { Button } from "../ui/index.ts";

export function TimeoutNotice() {
  const [message, setMessage] = useState<string>();
  useEffect(() => pageServer().timedOut.add(setMessage), []);
  if (!message) return null;
  return (
    <div className="timeout-notice" role="alert">
      <span>{message}</span>
      <Button onClick={() => setMessage(undefined)}>
        Close
      </Button>
    </div>
  );
}
