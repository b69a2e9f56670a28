# Core
core_similarity_original = 원본
core_similarity_very_high = 매우 높음
core_similarity_high = 높음
core_similarity_medium = 보통
core_similarity_small = 낮음
core_similarity_very_small = 매우 낮음
core_similarity_minimal = 최소

core_cannot_open_dir = 폴더 {$dir}을(를) 열 수 없습니다. 이유: {$reason}
core_cannot_read_entry_dir = 폴더 {$dir}의 항목을 읽을 수 없습니다. 이유: {$reason}
core_cannot_read_metadata_dir = 폴더 {$dir}의 메타데이터를 읽을 수 없습니다. 이유: {$reason}
core_cannot_read_metadata_file = 파일 {$file}의 메타데이터를 읽을 수 없습니다. 이유: {$reason}
core_file_modified_before_epoch = 파일 {$name}은(는) Unix 시각 기준점 이전에 수정된 것으로 보입니다
core_folder_modified_before_epoch = 폴더 {$name}은(는) Unix 시각 기준점 이전에 수정된 것으로 보입니다
core_file_no_modification_date = 파일 {$name}의 수정 날짜를 가져올 수 없습니다. 이유: {$reason}
core_folder_no_modification_date = 폴더 {$name}의 수정 날짜를 가져올 수 없습니다. 이유: {$reason}
core_unknown_directory_entry = 알 수 없는 종류의 폴더 항목 "{ $path }"
core_invalid_symlink_infinite_recursion = 무한 재귀
core_invalid_symlink_non_existent_destination = 대상 파일이 없습니다

core_cannot_start_scan_no_included_paths = 포함된 경로가 없어 검사를 시작할 수 없습니다
core_skip_exist_check_all_included_paths_nonexistent = 포함된 경로가 모두 존재하지 않아 검사를 시작할 수 없습니다
core_missing_no_chosen_included_path = 유효한 포함 경로가 선택되지 않았습니다 (제외 경로가 모든 포함 경로를 제외했을 수 있습니다)
core_reference_included_paths_same = 유효한 포함 경로가 모두 참조 경로이기도 하여 검사를 시작할 수 없습니다. 참조 경로를 확인하거나 끄십시오
core_path_must_exists = 지정한 경로가 존재해야 합니다. { $path }을(를) 무시합니다
core_must_be_directory_or_file = 지정한 경로는 유효한 폴더나 파일을 가리켜야 합니다. { $path }을(를) 무시합니다
core_needs_allowed_extensions_limited_by_tool = 이 도구에서 쓸 수 있는 확장자({ $extensions })가 모두 제외되어 검사를 시작할 수 없습니다
core_needs_allowed_extensions = 허용된 확장자가 남아 있지 않아 검사를 시작할 수 없습니다
core_excluded_paths_pointless_slash = /를 제외하면 어떤 파일도 검사하지 않으므로 의미가 없습니다
core_paths_unable_to_get_device_id = 폴더 { $path }의 장치 ID를 가져올 수 없습니다
core_folder_does_not_exist = 폴더 "{ $path }"이(가) 없습니다
core_path_not_directory = 경로 "{ $path }"은(는) 폴더가 아닙니다
core_test_error_for_folder = 폴더 "{ $path }"의 테스트 오류
core_invalid_extension_contains_space = 확장자 "{ $extension }"에 공백이 있어 무시합니다
core_invalid_extension_contains_dot = 확장자 "{ $extension }"에 점이 있어 무시합니다
core_needs_to_set_at_least_one_broken_option = 확인할 손상된 파일 종류를 하나 이상 선택하십시오
core_needs_to_set_at_least_one_bad_name_option = 확인할 잘못된 이름 규칙을 하나 이상 선택하십시오
core_no_similarity_method_selected = 유사도 방법을 하나 이상 선택하십시오

core_cannot_create_or_open_cache_file = 캐시 파일 "{ $file }"을(를) 만들거나 열 수 없습니다. 이유: { $reason }
core_failed_to_load_data_from_cache = 캐시 파일 { $file }에서 데이터를 불러오지 못했습니다. 이유: { $reason }
core_failed_to_load_data_from_json_cache = JSON 캐시 파일 { $file }에서 데이터를 불러오지 못했습니다. 이유: { $reason }
core_failed_to_write_data_to_cache = 캐시 파일 "{ $file }"에 데이터를 쓸 수 없습니다. 이유: { $reason }
core_properly_saved_cache_entries = 캐시 항목 { $count }개를 파일에 저장했습니다.
core_cannot_create_config_folder = 설정 폴더 "{ $folder }"을(를) 만들 수 없습니다. 이유: { $reason }
core_cannot_create_cache_folder = 캐시 폴더 "{ $folder }"을(를) 만들 수 없습니다. 이유: { $reason }
core_cannot_set_config_cache_path = 설정 및 캐시 경로를 지정할 수 없습니다. 설정과 캐시를 사용하지 않습니다.

core_error_removing = "{ $file }"을(를) 삭제하는 중 오류: { $error }
core_error_moving_to_trash = "{ $file }"을(를) 휴지통으로 옮기는 중 오류: { $error }
core_not_directory_remove = 폴더가 아닌 "{ $path }"을(를) 폴더로 삭제하려고 했습니다
core_cannot_read_directory = 폴더 "{ $path }"을(를) 읽을 수 없습니다
core_cannot_read_entry_from_directory = 폴더 "{ $path }"의 항목을 읽을 수 없습니다
core_folder_contains_file_inside = 폴더 "{ $folder }"에 파일 "{ $entry }"이(가) 들어 있습니다

core_messages_limit_reached_characters = 메시지가 { $limit }자 제한을 넘어 나머지를 잘랐습니다
core_messages_limit_reached_lines = 메시지가 { $limit }줄 제한을 넘어 나머지를 잘랐습니다

core_unable_check_hash_of_file = 파일 "{ $file }"의 해시를 확인할 수 없습니다. 이유: { $reason }
core_error_checking_hash_of_file = 파일 "{ $file }"의 해시를 확인하는 중 오류. 이유: { $reason }
core_error_comparing_fingerprints = 지문을 비교하는 중 오류. 이유: { $reason }
core_unknown_exif_tag_group = 알 수 없는 EXIF 태그 그룹 "{ $group }"
core_image_zero_dimensions = 이미지의 너비 또는 높이가 0입니다 "{ $path }"
core_image_open_failed = 이미지 파일 "{ $path }"을(를) 열 수 없습니다: { $reason }
core_image_too_large = 이미지가 너무 큽니다({ $width }x{ $height }). 지원하는 { $max }픽셀을 넘습니다

core_failed_to_spawn_command = 명령 "{ $command }"을(를) 시작하지 못했습니다. 이유: { $reason }
core_failed_to_check_process_status = 명령 "{ $command }"의 상태를 확인하지 못했습니다. 이유: { $reason }
core_failed_to_wait_for_process = 명령 "{ $command }"을(를) 기다리지 못했습니다. 이유: { $reason }

core_video_file_does_not_exist = 동영상 파일 "{ $path }"이(가) 없습니다
core_failed_to_read_video_properties = 동영상 "{ $file }"의 속성을 읽지 못했습니다. 이유: { $reason }
core_failed_to_get_video_metadata = 동영상 "{ $file }"의 메타데이터를 가져오지 못했습니다. 이유: { $reason }
core_failed_to_get_video_codec = 동영상 "{ $file }"의 코덱을 가져오지 못했습니다
core_failed_to_get_video_duration = 동영상 "{ $file }"의 길이를 가져오지 못했습니다
core_failed_to_get_video_dimensions = 동영상 "{ $file }"의 크기를 가져오지 못했습니다
core_video_width_exceeds_limit = 동영상 "{ $file }"의 너비가 { $width }픽셀로 제한 { $limit }을(를) 넘습니다
core_video_height_exceeds_limit = 동영상 "{ $file }"의 높이가 { $height }픽셀로 제한 { $limit }을(를) 넘습니다
core_unknown_codec = 알 수 없는 코덱 "{ $codec }"
core_invalid_video_optimizer_mode = 잘못된 동영상 최적화 모드 "{ $mode }"
core_failed_to_process_video = 동영상 "{ $file }"을(를) 처리하지 못했습니다. 이유: { $reason }
core_failed_to_optimize_video = 동영상 "{ $file }"을(를) 최적화하지 못했습니다. 이유: { $reason }
core_optimized_file_larger = 최적화한 파일 "{ $file }"({ $new_size }바이트)이 원본({ $original_size }바이트)보다 커서 원본을 유지합니다
core_failed_to_get_metadata_of_optimized_file = 최적화한 파일 "{ $file }"의 메타데이터를 가져오지 못했습니다. 이유: { $reason }
core_failed_to_replace_with_optimized = "{ $file }"을(를) 최적화한 버전으로 바꾸지 못했습니다. 이유: { $reason }
core_invalid_crop_rectangle = 잘못된 자르기 영역: 왼쪽 { $left }, 위 { $top }, 오른쪽 { $right }, 아래 { $bottom }
core_failed_to_crop_video = 동영상 "{ $file }"을(를) 자르지 못했습니다. 이유: { $reason }
core_failed_to_crop_video_file = 자른 동영상 파일 "{ $file }"을(를) 쓰지 못했습니다. 이유: { $reason }
core_cropped_video_not_created = 자른 동영상 파일 "{ $file }"이(가) 만들어지지 않았습니다
core_video_processing_stopped_by_user = 사용자가 동영상 처리를 중지했습니다

core_failed_to_load_image_frame = 프레임 이미지 "{ $file }"을(를) 불러오지 못했습니다. 이유: { $reason }
core_failed_to_extract_frame = 동영상 "{ $file }"에서 프레임을 추출하지 못했습니다. 이유: { $reason }
core_failed_to_extract_frame_at_seek_time = 동영상 "{ $file }"의 { $time }초 프레임을 추출하지 못했습니다. 이유: { $reason }
core_failed_get_frame_at_timestamp = 동영상 "{ $file }"의 { $timestamp }초 프레임을 가져오지 못했습니다. 이유: { $reason }
core_failed_get_frame_from_file = 파일 "{ $file }"에서 프레임을 가져오지 못했습니다. 이유: { $reason }
core_frame_dimensions_mismatch = 동영상 "{ $file }"의 프레임 크기가 { $expected_width }x{ $expected_height }가 아니라 { $actual_width }x{ $actual_height }입니다
core_failed_to_save_thumbnail = 미리보기 "{ $file }"을(를) 저장하지 못했습니다. 이유: { $reason }
core_failed_to_generate_thumbnail = "{ $file }"의 미리보기를 만들지 못했습니다. 이유: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = "{ $file }"의 미리보기를 만들지 못했습니다. 프레임 크기가 서로 다릅니다
core_thumbnail_generation_stopped_by_user = 사용자가 미리보기 만들기를 중지했습니다

core_ffmpeg_not_found = 작동하는 FFmpeg 설치를 찾을 수 없습니다
core_ffmpeg_not_found_windows = ffmpeg.exe와 ffprobe.exe가 PATH 또는 프로그램 폴더에 있는지 확인하십시오
core_failed_to_execute_ffmpeg = "{ $file }"에 대해 FFmpeg를 실행하지 못했습니다. 이유: { $reason }
core_ffmpeg_failed_with_status = FFmpeg가 "{ $file }"에서 상태 { $status }(으)로 실패했습니다
