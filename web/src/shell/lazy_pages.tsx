// The editor's pages besides Design, each in a module of its own that is fetched and run the first
// time its page is shown: the editor's first draw waits for the shell and the Design page alone.
import { lazy, type ReactNode, Suspense, useSyncExternalStore } from "react";
import { subscribeTraining, trainingState } from "../gym/training.ts";

export const CameraPage = lazy(() => import("../camera/CameraPage.tsx").then((loaded) => ({ default: loaded.CameraPage })));
export const TargetPage = lazy(() => import("../target/TargetPage.tsx").then((loaded) => ({ default: loaded.TargetPage })));
export const CommsPage = lazy(() => import("../comms/CommsPage.tsx").then((loaded) => ({ default: loaded.CommsPage })));
export const NodeBuilderPage = lazy(() =>
  import("../nodebuilder/NodeBuilderPage.tsx").then((loaded) => ({ default: loaded.NodeBuilderPage })),
);
export const HmiDesignPage = lazy(() => import("../operator/HmiDesignPage.tsx").then((loaded) => ({ default: loaded.HmiDesignPage })));
export const GymPage = lazy(() => import("../gym/GymPage.tsx").then((loaded) => ({ default: loaded.GymPage })));

// The training run, which the shell follows on every page, without the Gym page's module.
export function useTraining() {
  return useSyncExternalStore(subscribeTraining, trainingState);
}

// Where the pages are shown: a page whose module is still on its way shows nothing yet.
export function PageArea({ children }: { children: ReactNode }) {
  return (
    <main className="shell-page">
      <Suspense fallback={null}>{children}</Suspense>
    </main>
  );
}
