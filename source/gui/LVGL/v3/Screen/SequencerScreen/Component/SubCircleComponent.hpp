#pragma once

#include <memory>
#include <vector>

#include <lvgl.h>

#include "common/SequencerLimits.hpp"
#include "gui/LVGL/v3/AComponent.hpp"

namespace GUI::V3 {

class AddElementWidget;
class SubCircleTileComponent;

// The panel of the selected circle's subdivisions: one tile each (at most
// four) and a "+" tile that adds one. Tiles are rebuilt from the project when
// the circle list, the selected circle, the pattern or the track changes, and
// after a deletion. A rebuild asked for from inside a tile's own callback is
// queued, since it frees the tile.
class SubCircleComponent : public AComponent {
public:
    static constexpr int kMaxSubdivisions = static_cast<int>(Common::kMaxCircleSubdivisions);

    SubCircleComponent() = default;
    ~SubCircleComponent() override;

    void init(lv_obj_t* parent) override;
    void update() override;

    void buildTiles();
    void addTile();
    void deleteTile(int index);

    lv_obj_t* getObject() const { return root; }
    const std::vector<SubCircleTileComponent*>& getTiles() const { return tiles; }
    AddElementWidget* getAddTile() const { return addElement; }
    int getCircleIndex() const { return circleIndex; }

private:
    static void onSizeChanged(lv_event_t* event);
    lv_point_t tileSize() const;

    struct ObserverRecord {
        SubCircleComponent* panel;
        int subdivisionIndex;
    };

    static void onCircleChanged(lv_observer_t* observer, lv_subject_t* subject);
    static void onCirclesChanged(lv_observer_t* observer, lv_subject_t* subject);
    static void onPatternChanged(lv_observer_t* observer, lv_subject_t* subject);
    static void onDivisionChanged(lv_observer_t* observer, lv_subject_t* subject);
    static void rebuildQueued(void* panel);

    void queueRebuild();
    void removeTiles();
    SubCircleTileComponent* createTile(int subdivisionIndex);
    void observeDivision(SubCircleTileComponent& tile, int subdivisionIndex);
    void placeAddTile(std::size_t subdivisionCount);

    std::vector<SubCircleTileComponent*> tiles;
    std::vector<lv_observer_t*> tileObservers;
    std::vector<std::unique_ptr<ObserverRecord>> observerRecords;
    AddElementWidget* addElement = nullptr;
    int circleIndex = 0;
    int trackSeenByUpdate = 0;
    lv_observer_t* circleObserver = nullptr;
    lv_observer_t* circlesChangedObserver = nullptr;
    lv_observer_t* patternObserver = nullptr;
};

} // namespace GUI::V3
